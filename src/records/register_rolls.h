// The rolls of the register, for telling at once whether a roll just typed is taken. The register
// is read once, then only what was appended to it since, so a long registration never reads it
// again for each applicant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/entry_watch.h"
#include "records/file_access.h"
#include "records/records.h"

namespace admission {

class RegisterRolls {
 public:
  // The name of the first applicant who holds roll in the register as it is now; none when nobody
  // does, or when the register cannot be read (or its rolls held) to tell.
  std::optional<std::string> holder_of(std::int32_t roll);
  // Told of each record this registration appended, so that it need not be read back: when the
  // register has grown by just one record since it was last read, that record is this one.
  void stored(const StudentRecord& record);

 private:
  void catch_up();
  void start_again();
  bool read_records_to(std::uint64_t size);
  std::optional<std::uint64_t> first_with(std::int32_t roll) const;

  EntryWatch watch_{data_file::student};
  OpenFile file_;
  FileIdentity identity_;
  std::uint64_t read_to_ = 0;  // the bytes of the register whose records are held
  // The rolls of the first read, sorted with their record numbers; those read since, in a map.
  std::vector<std::pair<std::int32_t, std::uint64_t>> first_read_;
  std::unordered_map<std::int32_t, std::uint64_t> since_;
  bool loaded_ = false;                  // the first read is done, and first_read_ sorted
  bool given_up_ = false;                // not enough memory for the rolls: nothing is told
  std::optional<StudentRecord> stored_;  // the last record appended since the register was read
};

}  // namespace admission
