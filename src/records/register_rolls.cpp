// The register's rolls, held as the register grows: a watch on its name tells when it has come to
// stand for another file (a new register renamed into place), and a register that has shrunk (a
// new register started by another copy) is read again from its start.
#include "records/register_rolls.h"

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <new>

namespace admission {
namespace {

constexpr std::size_t chunk_records = 1260;  // about 64 KiB

}  // namespace

void RegisterRolls::stored(const StudentRecord& record) { stored_ = record; }

void RegisterRolls::start_again() {
  file_ = OpenFile();
  loaded_ = false;
  stored_.reset();
  read_to_ = 0;
  first_read_.clear();
  since_.clear();
}

std::optional<std::string> RegisterRolls::holder_of(std::int32_t roll) {
  if (given_up_) return std::nullopt;
  try {
    catch_up();
  } catch (const std::bad_alloc&) {
    given_up_ = true;
    start_again();
    return std::nullopt;
  }
  const std::optional<std::uint64_t> found = first_with(roll);
  if (!found || file_.fd() < 0) return std::nullopt;
  StudentRecord record{};
  std::size_t got = 0;
  if (read_at(file_.fd(), *found * sizeof record, reinterpret_cast<char*>(&record), sizeof record, got) ||
      got != sizeof record || record.roll != roll) {
    return std::nullopt;
  }
  return std::string(name_of(record));
}

std::optional<std::uint64_t> RegisterRolls::first_with(std::int32_t roll) const {
  const auto at =
      std::lower_bound(first_read_.begin(), first_read_.end(), std::make_pair(roll, std::uint64_t{0}));
  if (at != first_read_.end() && at->first == roll) return at->second;
  const auto since = since_.find(roll);
  if (since != since_.end()) return since->second;
  return std::nullopt;
}

void RegisterRolls::catch_up() {
  if (watch_.changed() || file_.fd() < 0) {
    Opened opened = open_file(data_file::student, O_RDONLY, OpenCheck::RegularFileNoLink);
    FileIdentity identity;
    if (opened.error || identity_of(opened.file.fd(), identity)) {
      start_again();
      return;
    }
    if (!(identity == identity_) || file_.fd() < 0) {
      start_again();
      identity_ = identity;
    }
    file_ = std::move(opened.file);
  }
  std::uint64_t size = 0;
  if (size_of(file_.fd(), size)) return;
  if (size < read_to_) {
    // Emptied and begun again since: the rolls held are no longer the register's.
    OpenFile kept = std::move(file_);
    start_again();
    file_ = std::move(kept);
  }
  const std::uint64_t whole = size / sizeof(StudentRecord) * sizeof(StudentRecord);
  if (loaded_ && stored_ && whole == read_to_ + sizeof(StudentRecord)) {
    // Grown by one record since it was read, after this registration appended one: it is that one.
    const std::uint64_t number = read_to_ / sizeof(StudentRecord);
    if (!first_with(stored_->roll)) since_.emplace(stored_->roll, number);
    read_to_ = whole;
    stored_.reset();
    return;
  }
  stored_.reset();
  static_cast<void>(read_records_to(whole));
  if (!loaded_) {
    // Sorted by roll and then by record, so that the first holder of a roll comes first.
    std::sort(first_read_.begin(), first_read_.end());
    loaded_ = true;
  }
}

bool RegisterRolls::read_records_to(std::uint64_t size) {
  const bool first = !loaded_;
  if (first) first_read_.reserve(static_cast<std::size_t>(size / sizeof(StudentRecord)));
  const auto chunk = std::make_unique_for_overwrite<StudentRecord[]>(chunk_records);
  while (read_to_ < size) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - read_to_, chunk_records * sizeof(StudentRecord)));
    std::size_t got = 0;
    if (read_at(file_.fd(), read_to_, reinterpret_cast<char*>(chunk.get()), want, got) || got == 0)
      return false;
    const std::size_t whole = got / sizeof(StudentRecord);
    if (whole == 0) return false;
    for (std::size_t k = 0; k < whole; ++k) {
      const std::uint64_t number = read_to_ / sizeof(StudentRecord) + k;
      if (first) {
        first_read_.emplace_back(chunk[k].roll, number);
      } else if (!first_with(chunk[k].roll)) {
        since_.emplace(chunk[k].roll, number);
      }
    }
    read_to_ += whole * sizeof(StudentRecord);
  }
  return true;
}

}  // namespace admission
