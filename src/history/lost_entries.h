// The entries a program could not write to the history, kept beside it in "history.lost" until a
// program that can write the history records them there as one entries-lost entry and removes
// the file: a loss is recorded even when the program that suffered it ended (or was killed)
// before the history could be written again, by whichever program writes next.
//
// The file holds one line per loss, "count=N since=TIME reason=TEXT", written as the fields of
// an entry are. Both sides hold the file's lock: a loss appended while the file is being read
// and removed goes into a new file, never into the one removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/file_access.h"

namespace admission::history {

inline constexpr const char* lost_file = "history.lost";

// Entries lost: how many, since when (the first loss) and why (the first loss's reason).
struct LostEntries {
  std::uint64_t count = 0;
  std::string since;
  std::string reason;
  // Adds a loss of `lost` entries at `at`; the earlier of the two losses gives since and reason.
  void add(std::uint64_t lost, std::string_view at, std::string_view why);
};

// Appends a loss to the file; false when it cannot be kept there (the caller keeps it itself).
bool keep_lost(std::uint64_t count, std::string_view since, std::string_view reason);

// The losses the file holds, read under its lock by a program that holds the history's lock and
// is about to write an entry. The file stays locked until forget() or the object goes.
class KeptLosses {
 public:
  // Adds what the file holds, if there is one, to `into`.
  void read(LostEntries& into);
  // Removes the file, once the losses it held are written to the history.
  void forget();

 private:
  OpenFile file_;
};

}  // namespace admission::history
