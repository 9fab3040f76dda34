// The data files' record streams. Record writes are whole records only, so a failing disk or a
// kill never leaves part of a record behind.
#include "records/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "records/numbered_backup.h"
#include "records/shared_file.h"

namespace admission {
namespace {

constexpr std::size_t read_buffer_size = std::size_t{64} * 1024;
constexpr std::size_t small_read = std::size_t{4} * 1024;
constexpr std::size_t batch_limit = std::size_t{64} * 1024;

int open_flags(FileMode mode) {
  switch (mode) {
    case FileMode::ReadExisting: return O_RDONLY;
    case FileMode::WriteTruncate: return O_WRONLY | O_CREAT | O_TRUNC;
    case FileMode::WriteAppend: return O_WRONLY | O_CREAT | O_APPEND;
    case FileMode::ReadWriteExisting: return O_RDWR;
    case FileMode::EmptyThenAppend: return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

bool writes_to(FileMode mode) { return mode != FileMode::ReadExisting; }

// An exclusive lock on an open file for as long as it lives, if it could be had in time: the
// dialogue's wait (see LockWaits).
class AppendLock {
 public:
  AppendLock(int fd, const std::string& journal) : fd_(fd) {
    const LockWaits dialogue_waits{std::chrono::milliseconds(500),
                                   {},
                                   [&journal] { return name_exists(journal.c_str()); },
                                   std::chrono::minutes(2)};
    held_ = !lock_exclusive(fd, dialogue_waits);
  }
  ~AppendLock() {
    if (held_) unlock_file(fd_);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

bool appends(FileMode mode) { return mode == FileMode::WriteAppend || mode == FileMode::EmptyThenAppend; }

// Whether an open in this mode makes the file when it is missing.
bool creates(FileMode mode) { return mode != FileMode::ReadExisting && mode != FileMode::ReadWriteExisting; }

}  // namespace

DataFile::DataFile(const char* name, FileMode mode, Writes writes)
    : name_(name), mode_(mode), writes_(writes) {
  Opened opened = open_file(name, open_flags(mode), OpenCheck::RegularFileNoLink);
  if (opened.error) {
    failed_ = true;
    // A missing file that this mode does not create is an ordinary state: it reads as empty.
    if (opened.error.is_missing() && !creates(mode)) return;
    if (writes_to(mode)) {
      fail_writing(opened.error);
    } else {
      fail_reading(opened.error);
    }
    return;
  }
  file_ = std::move(opened.file);
  if (mode == FileMode::EmptyThenAppend) {
    // Emptied under the appenders' lock, so that no other copy is part way through a record, nor
    // an import through its records; the journal of one cut short goes with them.
    const std::string journal = append_journal_of(name);
    AppendLock lock(file_.fd(), journal);
    JournalFinding finding;
    FileError error;
    if (lock.held()) {
      error = resolve_interrupted_append(name, file_.fd(), finding);
    } else if (name_exists(journal.c_str())) {
      finding.outcome = JournalFinding::Outcome::Refused;
      finding.error = FileError::system(EWOULDBLOCK);
    }
    if (!error && tell_journal(finding) && keep_what_it_held()) error = truncate_file(file_.fd(), 0);
    if (error) fail_writing(error);
  }
}

DataFile::~DataFile() { close(); }

// One keystroke starts a new register: what the old one held is kept as a numbered backup first,
// and where no backup can be made it is not emptied at all, and the new applicants follow it.
bool DataFile::keep_what_it_held() {
  std::uint64_t size = 0;
  if (size_of(file_.fd(), size) || size == 0) return true;
  FileProblem problem{FileProblem::Kind::EarlierKept, name_, {}, size};
  // Opened for writing only, the register is read through a descriptor of its own, which must be
  // of the very file held.
  Opened reading = open_file(name_.c_str(), O_RDONLY, OpenCheck::RegularFileNoLink);
  FileIdentity held;
  FileIdentity read;
  problem.error = reading.error;
  if (!problem.error) problem.error = identity_of(file_.fd(), held);
  if (!problem.error) problem.error = identity_of(reading.file.fd(), read);
  if (!problem.error && !(held == read)) problem.error = FileError::system(ESTALE);
  if (!problem.error)
    problem.error = keep_numbered_backup(name_.c_str(), reading.file.fd(), size, problem.kept_as);
  if (problem.error) problem.kind = FileProblem::Kind::EarlierNotKept;
  if (!problem.error) kept_as_ = problem.kept_as;
  report_file_problem(problem);
  return !problem.error;
}

std::size_t DataFile::refill_read_buffer() {
  if (!read_buffer_) {
    // No larger than the file as it is when first read, in whole pages: most files the dialogue
    // reads are a few records, the criteria file one. Left uninitialised.
    std::uint64_t size = 0;
    read_capacity_ = read_buffer_size;
    if (!size_of(file_.fd(), size) && size < read_buffer_size) {
      read_capacity_ = static_cast<std::size_t>(size / small_read + 1) * small_read;
    }
    read_buffer_ = std::make_unique_for_overwrite<char[]>(read_capacity_);
  }
  std::size_t got = 0;
  if (FileError error = read_chunk(file_.fd(), read_buffer_.get(), read_capacity_, got)) fail_reading(error);
  read_end_ = got;
  read_position_ = 0;
  return read_end_;
}

bool DataFile::read_record(void* record, std::size_t size) {
  if (failed_) return false;
  auto* destination = static_cast<char*>(record);
  std::size_t filled = 0;
  while (filled < size) {
    if (read_position_ == read_end_ && refill_read_buffer() == 0) {
      failed_ = true;
      return false;
    }
    std::size_t count = std::min(size - filled, read_end_ - read_position_);
    std::memcpy(destination + filled, read_buffer_.get() + read_position_, count);
    read_position_ += count;
    filled += count;
  }
  return true;
}

bool DataFile::reread_first_record(void* record, std::size_t size) {
  if (!is_open()) return false;
  auto* destination = static_cast<char*>(record);
  std::size_t filled = 0;
  while (filled < size) {
    std::size_t got = 0;
    if (FileError error = read_at(file_.fd(), filled, destination + filled, size - filled, got)) {
      tell(FileProblem::Kind::CannotRead, error);
      return false;
    }
    if (got == 0) return false;
    filled += got;
  }
  return true;
}

RecordTable DataFile::read_to_end() {
  RecordTable table;
  if (failed_) return table;
  const int fd = file_.fd();
  const std::size_t buffered = read_end_ - read_position_;
  std::size_t expected = buffered;
  struct stat status {};
  std::uint64_t at = 0;
  if (!status_of(fd, status) && S_ISREG(status.st_mode) && !position_of(fd, at) &&
      static_cast<std::uint64_t>(status.st_size) > at) {
    expected += static_cast<std::size_t>(static_cast<std::uint64_t>(status.st_size) - at);
  }
  // A record's room more than the file holds, so that one grown since is read to its new end.
  table.reserve_bytes(expected + sizeof(StudentRecord));
  if (buffered != 0) std::memcpy(table.bytes(), read_buffer_.get() + read_position_, buffered);
  std::size_t filled = buffered;
  for (;;) {
    if (filled == table.mapped_) table.reserve_bytes(2 * table.mapped_);
    std::size_t got = 0;
    if (FileError error = read_chunk(fd, table.bytes() + filled, table.mapped_ - filled, got)) {
      fail_reading(error);
      break;
    }
    if (got == 0) break;
    filled += got;
  }
  table.size_ = filled / sizeof(StudentRecord);
  // The end has been met, as by a read_record that found no whole record.
  read_position_ = read_end_ = 0;
  failed_ = true;
  return table;
}

std::optional<FileTime> DataFile::last_changed() const {
  FileTime time;
  if (!is_open() || last_changed_of(file_.fd(), time)) return std::nullopt;
  return time;
}

bool DataFile::prepare_write(std::size_t size) {
  if (failed_) return false;
  record_size_ = size;
  // Bytes read ahead are given back, so that a write lands where the reading stopped.
  if (read_position_ < read_end_) {
    static_cast<void>(move_position(file_.fd(), -static_cast<std::int64_t>(read_end_ - read_position_)));
  }
  read_position_ = read_end_ = 0;
  return true;
}

void DataFile::write_record(const void* record, std::size_t size) {
  if (!prepare_write(size)) return;
  const auto* bytes = static_cast<const char*>(record);
  if (writes_ == Writes::Immediate) {
    write_out(bytes, size);
    return;
  }
  if (batch_.size() + size > batch_limit) flush_batch();
  batch_.append(bytes, size);
}

void DataFile::write_records(const void* records, std::size_t count, std::size_t size) {
  const auto* bytes = static_cast<const char*>(records);
  if (writes_ == Writes::Immediate) {
    for (std::size_t k = 0; k < count; ++k) write_record(bytes + k * size, size);
    return;
  }
  if (count == 0 || !prepare_write(size)) return;
  // Written as they stand, with no copy into the batch.
  flush_batch();
  if (!failed_) write_out(bytes, count * size);
}

std::size_t DataFile::append_records(const void* records, std::size_t count, std::size_t size) {
  if (count == 0 || !appends(mode_) || !prepare_write(size)) return 0;
  flush_batch();
  if (failed_) return 0;
  append_out(static_cast<const char*>(records), count * size);
  return appended_ / size;
}

void DataFile::flush_batch() {
  if (!batch_.empty() && !failed_) write_out(batch_.data(), batch_.size());
  batch_.clear();
}

void DataFile::write_out(const char* bytes, std::size_t size) {
  if (appends(mode_)) {
    append_out(bytes, size);
    return;
  }
  const int fd = file_.fd();
  // A record written over bytes already in the file is put back whole if the write stops short.
  std::string replaced;
  std::uint64_t start = 0;
  if (mode_ == FileMode::ReadWriteExisting) {
    static_cast<void>(position_of(fd, start));
    replaced.resize(size);
    std::size_t got = 0;
    static_cast<void>(read_at(fd, start, replaced.data(), size, got));
    replaced.resize(got);
  }
  std::size_t written = 0;
  FileError error = write_all(fd, {bytes, size}, &written);
  if (!error) return;
  // Part of a record may have landed: over old bytes, they are put back; at the end of the
  // file, it is cut back to its last whole record.
  std::size_t partial = record_size_ == 0 ? 0 : written % record_size_;
  std::uint64_t end = 0;
  if (mode_ == FileMode::ReadWriteExisting) {
    static_cast<void>(write_all_at(fd, start, {replaced.data(), std::min(written, replaced.size())}));
  } else if (partial != 0 && !position_of(fd, end) && end >= partial) {
    static_cast<void>(truncate_file(fd, end - partial));
  }
  fail_writing(error);
}

// Several copies of the program may append to one register at once, each applicant as it is
// typed. Each append holds an exclusive lock on the file while it looks at the file's size, cuts
// a torn tail, writes, and cuts back a write that stopped short. Every copy (and every tool built
// on this layer) appends only under that lock, so while it is held no record is part way in: a
// size that is not a whole number of records is a tail torn by something else (a crash of another
// program, a foreign write), never a record another copy is still writing, and cutting it back to
// the last whole record cuts nothing whole. Without the lock nothing is cut before the write.
//
// Under the lock an append also undoes what an import cut short left (see SharedFile), and when
// the name has come to stand for another file meanwhile (a register replaced by an import, or
// removed), it appends to the file of that name instead, so that no applicant goes into a file
// nobody will read again.
void DataFile::append_out(const char* bytes, std::size_t size) {
  appended_ = 0;
  const std::string journal = append_journal_of(name_.c_str());
  std::optional<AppendLock> lock;
  // The name is looked at also when the lock could not be had in time: a holder that replaced the
  // register (an import renaming a new one into place, then syncing the folder on a busy disk) may
  // hold the old file's lock for longer than the wait, and an applicant written into the old file
  // then would be lost with it. A name that keeps changing is followed a few times, then written to.
  // What the open file is, looked at once, gives its size too: an append is made per applicant.
  struct stat open {};
  bool looked = false;
  for (int reopened = 0; reopened < 10; ++reopened) {
    lock.emplace(file_.fd(), journal);
    struct stat named {};
    looked = !status_of(file_.fd(), open);
    if (looked && !status_of_name(name_.c_str(), named) && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino) {
      break;
    }
    lock.reset();
    looked = false;
    Opened fresh = open_file(name_.c_str(), open_flags(FileMode::WriteAppend), OpenCheck::RegularFileNoLink);
    if (fresh.error) {
      fail_writing(fresh.error);
      return;
    }
    file_ = std::move(fresh.file);
  }
  if (!lock) lock.emplace(file_.fd(), journal);
  const int fd = file_.fd();
  std::uint64_t end = 0;
  if (lock->held()) {
    JournalFinding finding;
    if (FileError error = resolve_interrupted_append(name_.c_str(), fd, finding)) {
      fail_writing(error);
      return;
    }
    if (!tell_journal(finding)) return;
    const std::optional<std::uint64_t> looked_size =
        looked && finding.outcome == JournalFinding::Outcome::None
            ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(open.st_size))
            : std::nullopt;
    if (!cut_torn_tail(end, looked_size)) return;
  } else if (name_exists(journal.c_str())) {
    // Whoever holds the lock, an import's journal stands: nothing is appended behind it.
    failed_ = true;
    report_file_problem_once({FileProblem::Kind::JournalRefused, name_, FileError::system(EWOULDBLOCK)});
    return;
  }
  std::size_t written = 0;
  FileError error = write_all(fd, {bytes, size}, &written);
  if (!error) {
    appended_ = size;
    return;
  }
  std::size_t partial = record_size_ == 0 ? 0 : written % record_size_;
  appended_ = written - partial;
  if (partial != 0) {
    // Under the lock the file ends where this write's bytes end; without it, the file position
    // after an appending write is the end the write reached.
    std::uint64_t reached = end + written;
    if (!lock->held() && position_of(fd, reached)) reached = 0;
    if (reached >= partial) static_cast<void>(truncate_file(fd, reached - partial));
  }
  fail_writing(error);
}

// Tells what the journal of an import cut short came to; false when nothing may be appended.
bool DataFile::tell_journal(const JournalFinding& finding) {
  using Outcome = JournalFinding::Outcome;
  switch (finding.outcome) {
    case Outcome::None: return true;
    case Outcome::Undone:
      report_file_problem({FileProblem::Kind::ImportUndone, name_, {}, finding.undone});
      return true;
    case Outcome::LeftLonger:
      report_file_problem({FileProblem::Kind::ImportLeftLonger, name_, {}, finding.past_end});
      return true;
    case Outcome::Refused: break;
  }
  failed_ = true;
  FileProblem problem{FileProblem::Kind::JournalRefused, name_, finding.error};
  problem.owner = finding.owner;
  problem.untrusted = finding.untrusted;
  report_file_problem_once(problem);
  return false;
}

bool DataFile::cut_torn_tail(std::uint64_t& end, std::optional<std::uint64_t> known_size) {
  const int fd = file_.fd();
  std::uint64_t size = known_size.value_or(0);
  if (FileError error = known_size ? FileError{} : size_of(fd, size)) {
    fail_writing(error);
    return false;
  }
  const std::uint64_t torn = size % record_size_;
  end = size - torn;
  if (torn == 0) return true;
  // Appending behind the piece would misalign every later record; a tail that cannot be cut
  // stops the writing rather than that.
  if (FileError error = truncate_file(fd, end)) {
    fail_writing(error);
    return false;
  }
  report_file_problem({FileProblem::Kind::TornTailRemoved, name_, {}, torn});
  return true;
}

void DataFile::tell(FileProblem::Kind kind, FileError error) {
  report_file_problem_once({kind, name_, error});
}

void DataFile::fail_writing(FileError error) {
  failed_ = true;
  tell(FileProblem::Kind::CannotWrite, error);
}

void DataFile::fail_reading(FileError error) {
  failed_ = true;
  tell(FileProblem::Kind::CannotRead, error);
}

void DataFile::close() {
  if (!is_open()) return;
  flush_batch();
  FileError error = file_.close();
  if (error && writes_to(mode_)) fail_writing(error);
}

}  // namespace admission
