// Reading and writing the offers and choices files through the file layer, each whole.
#include "offers/offer_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "records/file_access.h"
#include "records/replace_file.h"

namespace admission::offers {
namespace {

// Fills `size` bytes at `into` from fd, or says why not ("it ends early" for a short file).
FileError read_exactly(int fd, char* into, std::size_t size, bool& short_file) {
  short_file = false;
  // read_chunk may hand over less than was asked, so the loop moves the pointer and the remaining
  // size by what came. One request asks for at most 4194304 bytes, so 10000000 bytes take three
  // calls or more. A size of 0 succeeds without reading.
  while (size > 0) {
    std::size_t got = 0;
    if (FileError error = read_chunk(fd, into, std::min<std::size_t>(size, std::size_t{1} << 22), got)) {
      return error;
    }
    // Zero bytes without an error is the end of the file. It goes back through short_file, not as
    // an error, so a caller can call the file damaged rather than unreadable; callers look at the
    // error first and at short_file after it.
    if (got == 0) {
      short_file = true;
      return {};
    }
    into += got;
    size -= got;
  }
  return {};
}

std::string cannot_read(const char* name, const FileError& error) {
  if (error.is_refusal()) return std::string(name) + " " + error.reason() + "; not opened";
  return "cannot read " + std::string(name) + ": " + error.reason();
}

std::string damaged(const char* name, std::string_view why) {
  return std::string(name) + " is damaged (" + std::string(why) + "); nothing was changed";
}

// Opens name for reading; `missing` when it is not there.
std::string open_for_reading(const char* name, Opened& opened, std::uint64_t& size, bool& missing) {
  opened = open_file(name, O_RDONLY, OpenCheck::RegularFileNoLink);
  // Set before the error is looked at, because a missing file gives an empty string too. The
  // caller must therefore test `missing` before it uses the descriptor or the size.
  missing = opened.error.is_missing();
  if (missing) return {};
  if (opened.error) return cannot_read(name, opened.error);
  if (FileError error = size_of(opened.file.fd(), size)) return cannot_read(name, error);
  return {};
}

// Reads raw bytes straight over the elements, so T must be a plain record whose layout is that of
// the disk; the static_asserts in the header pin this. The vector is sized before a byte is read,
// so count must already have been checked against the file's size. Reading goes on from the
// descriptor's position, which lets two calls read two arrays that lie end to end.
template <class T>
std::string read_array(int fd, const char* name, std::vector<T>& into, std::size_t count) {
  into.resize(count);
  bool short_file = false;
  if (FileError error =
          read_exactly(fd, reinterpret_cast<char*>(into.data()), count * sizeof(T), short_file)) {
    return cannot_read(name, error);
  }
  // The callers ask for no more than the size taken at opening, so coming up short here means that
  // the file shrank in between.
  return short_file ? damaged(name, "it changed while it was read") : std::string();
}

// Checks one entry against the number of rounds in the same file. With 3 rounds, an offer from
// round 4 is refused, and so is a response of 1 with response_round 0, or a response of 0 with
// response_round 2.
bool valid_entry(const OfferEntry& entry, std::size_t rounds) {
  for (const std::uint16_t round : entry.offered_round) {
    if (round > rounds) return false;
  }
  // Expired is the highest Response. The preference is a code from 1, with 0 for none, so
  // stream_count itself is still allowed.
  if (entry.response > static_cast<std::uint8_t>(Response::Expired) || entry.preference > stream_count)
    return false;
  const bool responded = entry.response != static_cast<std::uint8_t>(Response::None);
  return responded == (entry.response_round != 0) && entry.response_round <= rounds;
}

FileError write_bytes(int fd, const void* bytes, std::size_t size) {
  return write_all(fd, std::string_view(static_cast<const char*>(bytes), size));
}

}  // namespace

// `open` also comes back for a value outside the enumeration. The pointer is either a literal or
// the caller's own, so there is nothing to free.
const char* response_word(Response response, const char* open) {
  switch (response) {
    case Response::Accepted: return "accepted";
    case Response::Declined: return "declined";
    case Response::Expired: return "expired";
    case Response::None: break;
  }
  return open;
}

std::string load_offers(OffersState& state) {
  // Emptied first, so that a missing file leaves no rounds and no entries from an earlier load.
  state = {};
  Opened opened;
  std::uint64_t size = 0;
  bool missing = false;
  if (std::string problem = open_for_reading(offer_file::offers, opened, size, missing); !problem.empty())
    return problem;
  if (missing) return {};
  char head[offers_head_size];
  bool short_file = false;
  if (FileError error = read_exactly(opened.file.fd(), head, sizeof head, short_file))
    return cannot_read(offer_file::offers, error);
  // short_file is tested first, so memcmp sees the head only when it was filled. An empty file is
  // thus damaged, while a missing one reads as no rounds.
  if (short_file || std::memcmp(head, offers_magic, sizeof offers_magic) != 0)
    return damaged(offer_file::offers, "it does not begin as an offers file does");
  std::uint32_t rounds = 0;
  std::uint32_t entries = 0;
  // Copied out byte by byte, since a char array need not be aligned for a 32-bit read; the counts
  // stand in the machine's own byte order.
  std::memcpy(&rounds, head + 8, 4);
  std::memcpy(&entries, head + 12, 4);
  // Widened to 64 bits before multiplying, so no pair of counts can wrap round to a matching size.
  // For 2 rounds and 100 entries this is 16 + 80 + 2400 = 2496 bytes.
  const std::uint64_t expected = offers_head_size + std::uint64_t{rounds} * sizeof(RoundInfo) +
                                 std::uint64_t{entries} * sizeof(OfferEntry);
  if (rounds > max_rounds || expected != size)
    return damaged(offer_file::offers, "its size does not match its head");
  const int fd = opened.file.fd();
  if (std::string problem = read_array(fd, offer_file::offers, state.rounds, rounds); !problem.empty())
    return problem;
  if (std::string problem = read_array(fd, offer_file::offers, state.entries, entries); !problem.empty())
    return problem;
  for (const OfferEntry& entry : state.entries) {
    if (!valid_entry(entry, rounds)) {
      // One bad entry drops the whole state, rounds included, so that a caller is not left with
      // part of it.
      state = {};
      return damaged(offer_file::offers, "an applicant's entry holds values no round writes");
    }
  }
  return {};
}

std::string load_choices(std::vector<ChoiceRecord>& choices) {
  choices.clear();
  Opened opened;
  std::uint64_t size = 0;
  bool missing = false;
  if (std::string problem = open_for_reading(offer_file::choices, opened, size, missing); !problem.empty())
    return problem;
  if (missing) return {};
  // The file has no head, so its length alone gives the count: 36 bytes are three records, 40 are
  // refused, and an empty file holds no choices.
  if (size % sizeof(ChoiceRecord) != 0) return damaged(offer_file::choices, "it ends in part of a record");
  if (std::string problem =
          read_array(opened.file.fd(), offer_file::choices, choices, size / sizeof(ChoiceRecord));
      !problem.empty())
    return problem;
  for (std::size_t k = 0; k < choices.size(); ++k) {
    const ChoiceRecord& record = choices[k];
    const bool streams_known =
        record.second >= 0 && record.second <= 3 && record.third >= 0 && record.third <= 3;
    // The order must be strict, since choices_of and set_choices search by halving and expect one
    // record a roll. Rolls 5, 9, 9 fail at the third record.
    if (!streams_known || (k > 0 && choices[k - 1].roll >= record.roll)) {
      choices.clear();
      return damaged(offer_file::choices, "its records are not choices in order of roll");
    }
  }
  return {};
}

FileError save_offers(const OffersState& state) {
  return replace_file_with(offer_file::offers, 0644, [&state](int fd) {
    char head[offers_head_size];
    std::memcpy(head, offers_magic, sizeof offers_magic);
    const auto rounds = static_cast<std::uint32_t>(state.rounds.size());
    const auto entries = static_cast<std::uint32_t>(state.entries.size());
    std::memcpy(head + 8, &rounds, 4);
    std::memcpy(head + 12, &entries, 4);
    // Head, rounds, entries: the order in which load_offers reads them back.
    if (FileError error = write_bytes(fd, head, sizeof head)) return error;
    if (FileError error = write_bytes(fd, state.rounds.data(), state.rounds.size() * sizeof(RoundInfo)))
      return error;
    return write_bytes(fd, state.entries.data(), state.entries.size() * sizeof(OfferEntry));
  });
}

FileError save_choices(const std::vector<ChoiceRecord>& choices) {
  return replace_file_with(offer_file::choices, 0644, [&choices](int fd) {
    return write_bytes(fd, choices.data(), choices.size() * sizeof(ChoiceRecord));
  });
}

// The pointer leads into the vector itself, so it holds only until the vector is changed, for
// instance by set_choices.
const ChoiceRecord* choices_of(const std::vector<ChoiceRecord>& choices, std::int32_t roll) {
  const auto found =
      std::lower_bound(choices.begin(), choices.end(), roll,
                       [](const ChoiceRecord& record, std::int32_t key) { return record.roll < key; });
  return found != choices.end() && found->roll == roll ? &*found : nullptr;
}

void set_choices(std::vector<ChoiceRecord>& choices, const ChoiceRecord& record) {
  // The search gives the record of this roll or the place where it belongs. With rolls 3 and 8
  // held, roll 5 finds 8 and goes in before it, which keeps the order that load_choices demands.
  auto found = std::lower_bound(choices.begin(), choices.end(), record.roll,
                                [](const ChoiceRecord& held, std::int32_t key) { return held.roll < key; });
  const bool present = found != choices.end() && found->roll == record.roll;
  if (record.second == 0 && record.third == 0) {
    // Removing the choices of a roll that has none changes nothing.
    if (present) choices.erase(found);
  } else if (present) {
    *found = record;
  } else {
    choices.insert(found, record);
  }
}

}  // namespace admission::offers
