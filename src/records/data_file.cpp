// The file layer: opening with the checks the data folder needs, whole reads and writes, and the
// data files' record streams. Record writes are whole records only, so a failing disk or a kill
// never leaves part of a record behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>  // NOLINT(modernize-deprecated-headers): nanosleep is POSIX, not in <ctime>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "records/records.h"
#include "shell/session.h"

namespace admission {
namespace {

constexpr std::size_t read_buffer_size = std::size_t{64} * 1024;
constexpr std::size_t batch_limit = std::size_t{64} * 1024;
constexpr std::size_t small_page = std::size_t{4} * 1024;
constexpr std::size_t huge_page = std::size_t{2} * 1024 * 1024;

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

// read(2), retried after signals; 0 at the end of the file.
ssize_t read_some(int fd, void* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The opened descriptor's kind, for the checked opens.
FileError check_kind(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return FileError::system(errno);
  if (S_ISDIR(status.st_mode)) return FileError::system(EISDIR);
  if (!S_ISREG(status.st_mode)) return {FileError::Kind::NotRegular, 0};
  return {};
}

}  // namespace

std::string FileError::reason() const {
  switch (kind) {
    case Kind::None: return "no error";
    case Kind::System: return std::strerror(number);
    case Kind::SymbolicLink: return "is a symbolic link";
    case Kind::NotRegular: return "is not a regular file";
  }
  return "unknown error";
}

FileError write_all(int fd, std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  FileError error;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = FileError::system(put < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  if (written != nullptr) *written = done;
  return error;
}

FileError read_all(int fd, std::string& bytes, std::size_t limit) {
  char buffer[16 * 1024];
  std::size_t taken = 0;
  while (taken <= limit) {
    ssize_t got = read_some(fd, buffer, sizeof buffer);
    if (got < 0) return FileError::system(errno);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    taken += static_cast<std::size_t>(got);
  }
  return {};
}

OpenFile::~OpenFile() { static_cast<void>(close()); }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    static_cast<void>(close());
    fd_ = other.release();
  }
  return *this;
}

int OpenFile::release() { return std::exchange(fd_, -1); }

FileError OpenFile::close() {
  if (fd_ < 0) return {};
  int fd = release();
  // After EINTR the descriptor is gone on Linux: it is never closed twice.
  if (::close(fd) != 0 && errno != EINTR) return FileError::system(errno);
  return {};
}

Opened open_file(const char* name, int flags, OpenCheck check, mode_t mode) {
  flags |= O_CLOEXEC | O_NOCTTY;
  if (check != OpenCheck::None) flags |= O_NONBLOCK;
  if (check == OpenCheck::RegularFileNoLink) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  Opened opened;
  if (fd < 0) {
    if (errno == ELOOP && check == OpenCheck::RegularFileNoLink) {
      opened.error = {FileError::Kind::SymbolicLink, 0};
    } else if (errno == ENXIO && check != OpenCheck::None) {
      opened.error = {FileError::Kind::NotRegular, 0};  // a FIFO without a reader, a device
    } else {
      opened.error = FileError::system(errno);
    }
    return opened;
  }
  opened.file = OpenFile(fd);
  if (check == OpenCheck::None) return opened;
  if ((opened.error = check_kind(fd))) {
    opened.file = OpenFile();
    return opened;
  }
  // A regular file never blocks; its descriptor behaves as if opened without O_NONBLOCK.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return opened;
}

FileError create_new_file(const char* name, mode_t mode) {
  Opened created = open_file(name, O_WRONLY | O_CREAT | O_EXCL, OpenCheck::None, mode);
  if (created.error) return created.error;
  return created.file.close();
}

FileError read_small_file(const char* path, OpenCheck check, std::size_t limit, std::string& text,
                          struct stat* status) {
  Opened opened = open_file(path, O_RDONLY, check);
  if (opened.error) return opened.error;
  if (status != nullptr && fstat(opened.file.fd(), status) != 0) return FileError::system(errno);
  text.clear();
  if (FileError error = read_all(opened.file.fd(), text, limit)) return error;
  if (text.size() > limit) return FileError::system(EFBIG);
  return {};
}

FileError read_chunk(int fd, char* buffer, std::size_t size, std::size_t& got) {
  const ssize_t count = read_some(fd, buffer, size);
  got = count > 0 ? static_cast<std::size_t>(count) : 0;
  return count < 0 ? FileError::system(errno) : FileError{};
}

FileError read_at(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
  ssize_t count;
  do {
    count = pread(fd, buffer, size, static_cast<off_t>(offset));
  } while (count < 0 && errno == EINTR);
  got = count > 0 ? static_cast<std::size_t>(count) : 0;
  return count < 0 ? FileError::system(errno) : FileError{};
}

FileError identity_of(int fd, FileIdentity& identity) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return FileError::system(errno);
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  return {};
}

FileError size_of(int fd, std::uint64_t& size) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return FileError::system(errno);
  size = static_cast<std::uint64_t>(status.st_size);
  return {};
}

FileError sync_file(int fd) { return fsync(fd) == 0 ? FileError{} : FileError::system(errno); }

Opened open_anonymous_file(const char* folder) {
  Opened opened;
  int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EACCES && errno != ENOSPC && errno != EDQUOT && errno != EROFS) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = std::string(folder) + "/.admission-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) {
    opened.error = FileError::system(errno);
  } else {
    opened.file = OpenFile(fd);
  }
  return opened;
}

FileError link_anonymous_file(int fd, const char* beside, std::string& linked) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A fresh name beside the file: taken by mkstemp, then given up for the link to take.
    linked = std::string(beside) + ".XXXXXX";
    int made = mkostemp(linked.data(), O_CLOEXEC);
    if (made < 0) return FileError::system(errno);
    ::close(made);
    unlink(linked.c_str());
    if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, linked.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno != EEXIST) return FileError::system(errno);
  }
  return FileError::system(EEXIST);
}

FileError copy_range(int from, std::uint64_t offset, std::uint64_t length, int to, std::uint64_t to_offset) {
  auto in = static_cast<off_t>(offset);
  auto out = static_cast<off_t>(to_offset);
  std::uint64_t left = length;
  bool in_kernel = true;
  std::unique_ptr<char[]> buffer;
  constexpr std::size_t buffer_size = std::size_t{1} << 20;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{1} << 30));
    if (in_kernel) {
      const ssize_t done = copy_file_range(from, &in, to, &out, want, 0);
      if (done < 0 && errno == EINTR) continue;
      // Where the kernel cannot copy between these two files, the bytes go through this process.
      if (done < 0 && left == length &&
          (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
        in_kernel = false;
        continue;
      }
      if (done < 0) return FileError::system(errno);
      if (done == 0) return FileError::system(ENODATA);  // the source is shorter than length
      left -= static_cast<std::uint64_t>(done);
      continue;
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    const ssize_t got = pread(from, buffer.get(), std::min(want, buffer_size), in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FileError::system(errno);
    if (got == 0) return FileError::system(ENODATA);
    std::size_t put = 0;
    while (put < static_cast<std::size_t>(got)) {
      const ssize_t done = pwrite(to, buffer.get() + put, static_cast<std::size_t>(got) - put, out);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return FileError::system(done < 0 ? errno : ENOSPC);
      put += static_cast<std::size_t>(done);
      out += done;
    }
    in += got;
    left -= static_cast<std::uint64_t>(got);
  }
  return {};
}

void hold_closed_standard_descriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      ::close(held);
    }
  }
}

namespace {

// How long an append waits for another holder of the register's lock: half a second. Copies of
// the program hold it only while one record goes in; anything that holds it longer (any user who
// can open the file can lock it) must not hang the dialogue. An import holds it while it writes
// all its records, and says so with its journal beside the file: while that stands, an append
// waits for as long as a large import may take, two minutes.
constexpr int lock_tries = 500;
constexpr int lock_tries_behind_an_import = 120'000;
constexpr timespec lock_retry_pause{0, 1'000'000};

// An exclusive lock on an open file for as long as it lives, if it could be had in time.
class AppendLock {
 public:
  AppendLock(int fd, const std::string& journal) : fd_(fd) {
    for (int tries = 0; tries < lock_tries_behind_an_import; ++tries) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (tries >= lock_tries && access(journal.c_str(), F_OK) != 0) return;
      nanosleep(&lock_retry_pause, nullptr);
    }
  }
  ~AppendLock() {
    if (held_) flock(fd_, LOCK_UN);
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
    AppendLock lock(file_.fd(), append_journal_of(name));
    std::uint64_t undone = 0;
    FileError error = lock.held() ? undo_interrupted_append(name, file_.fd(), undone) : FileError{};
    if (!error && keep_what_it_held() && ftruncate(file_.fd(), 0) != 0) error = FileError::system(errno);
    if (error) fail_writing(error);
  }
}

DataFile::~DataFile() { close(); }

// One keystroke starts a new register: what the old one held is kept as a numbered backup first,
// and where no backup can be made it is not emptied at all, and the new applicants follow it.
bool DataFile::keep_what_it_held() {
  std::uint64_t size = 0;
  if (size_of(file_.fd(), size) || size == 0) return true;
  FileProblem problem{FileProblem::Kind::EarlierKept, name_, {}, size, {}};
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
  if (const FileErrorReporter& report = session().report_file_error) report(problem);
  return !problem.error;
}

std::size_t DataFile::refill_read_buffer() {
  // Left uninitialised: the criteria file is opened once per allotment decision.
  if (!read_buffer_) read_buffer_ = std::make_unique_for_overwrite<char[]>(read_buffer_size);
  ssize_t got = read_some(file_.fd(), read_buffer_.get(), read_buffer_size);
  if (got < 0) fail_reading(FileError::system(errno));
  read_end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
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

RecordTable::~RecordTable() {
  if (records_ != nullptr) munmap(records_, mapped_);
}

RecordTable::RecordTable(RecordTable&& other) noexcept
    : records_(std::exchange(other.records_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

RecordTable& RecordTable::operator=(RecordTable&& other) noexcept {
  if (this != &other) {
    if (records_ != nullptr) munmap(records_, mapped_);
    records_ = std::exchange(other.records_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void RecordTable::reserve_bytes(std::size_t bytes) {
  if (bytes <= mapped_) return;
  // Mapped directly, so that a table that grows moves its pages rather than copies them, and large
  // ones in huge pages: a tenth of the page faults of a read into fresh memory.
  const std::size_t unit = bytes >= huge_page ? huge_page : small_page;
  const std::size_t size = (bytes + unit - 1) / unit * unit;
  void* memory = records_ == nullptr
                     ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                     : mremap(records_, mapped_, size, MREMAP_MAYMOVE);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  if (unit == huge_page) static_cast<void>(madvise(memory, size, MADV_HUGEPAGE));
  records_ = static_cast<StudentRecord*>(memory);
  mapped_ = size;
}

RecordTable RecordTable::copy_of(std::span<const StudentRecord> records) {
  RecordTable table;
  if (records.empty()) return table;
  table.reserve_bytes(records.size_bytes());
  std::memcpy(table.bytes(), records.data(), records.size_bytes());
  table.size_ = records.size();
  return table;
}

RecordTable DataFile::read_to_end() {
  RecordTable table;
  if (failed_) return table;
  const int fd = file_.fd();
  const std::size_t buffered = read_end_ - read_position_;
  std::size_t expected = buffered;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && status.st_size > at) expected += static_cast<std::size_t>(status.st_size - at);
  }
  // A record's room more than the file holds, so that one grown since is read to its new end.
  table.reserve_bytes(expected + sizeof(StudentRecord));
  if (buffered != 0) std::memcpy(table.bytes(), read_buffer_.get() + read_position_, buffered);
  std::size_t filled = buffered;
  for (;;) {
    if (filled == table.mapped_) table.reserve_bytes(2 * table.mapped_);
    ssize_t got = read_some(fd, table.bytes() + filled, table.mapped_ - filled);
    if (got < 0) fail_reading(FileError::system(errno));
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  table.size_ = filled / sizeof(StudentRecord);
  // The end has been met, as by a read_record that found no whole record.
  read_position_ = read_end_ = 0;
  failed_ = true;
  return table;
}

std::optional<FileTime> DataFile::last_changed() const {
  struct stat status {};
  if (!is_open() || fstat(file_.fd(), &status) != 0) return std::nullopt;
  return FileTime{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

bool DataFile::prepare_write(std::size_t size) {
  if (failed_) return false;
  record_size_ = size;
  // Bytes read ahead are given back, so that a write lands where the reading stopped.
  if (read_position_ < read_end_) {
    lseek(file_.fd(), -static_cast<off_t>(read_end_ - read_position_), SEEK_CUR);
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
  off_t start = 0;
  if (mode_ == FileMode::ReadWriteExisting) {
    start = lseek(fd, 0, SEEK_CUR);
    replaced.resize(size);
    ssize_t got = pread(fd, replaced.data(), size, start);
    replaced.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  std::size_t written = 0;
  FileError error = write_all(fd, {bytes, size}, &written);
  if (!error) return;
  // Part of a record may have landed: over old bytes, they are put back; at the end of the
  // file, it is cut back to its last whole record.
  std::size_t partial = record_size_ == 0 ? 0 : written % record_size_;
  if (mode_ == FileMode::ReadWriteExisting) {
    static_cast<void>(pwrite(fd, replaced.data(), std::min(written, replaced.size()), start));
  } else if (partial != 0) {
    off_t end = lseek(fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(partial))
      static_cast<void>(ftruncate(fd, end - static_cast<off_t>(partial)));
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
  const std::string journal = append_journal_of(name_.c_str());
  std::optional<AppendLock> lock;
  // The name is looked at also when the lock could not be had in time: a holder that replaced the
  // register (an import renaming a new one into place, then syncing the folder on a busy disk) may
  // hold the old file's lock for longer than the wait, and an applicant written into the old file
  // then would be lost with it. A name that keeps changing is followed a few times, then written to.
  // What the open file is, looked at once and used for its size too, as an append is made per
  // applicant typed or piped in.
  struct stat open {};
  bool looked = false;
  for (int reopened = 0; reopened < 10; ++reopened) {
    lock.emplace(file_.fd(), journal);
    struct stat named {};
    looked = fstat(file_.fd(), &open) == 0;
    if (looked && lstat(name_.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
      break;
    lock.reset();
    Opened fresh = open_file(name_.c_str(), open_flags(FileMode::WriteAppend), OpenCheck::RegularFileNoLink);
    if (fresh.error) {
      fail_writing(fresh.error);
      return;
    }
    file_ = std::move(fresh.file);
  }
  if (!lock) {
    lock.emplace(file_.fd(), journal);
    looked = false;
  }
  const int fd = file_.fd();
  off_t end = -1;
  if (lock->held()) {
    std::uint64_t undone = 0;
    if (FileError error = undo_interrupted_append(name_.c_str(), fd, undone)) {
      fail_writing(error);
      return;
    }
    end = cut_torn_tail(looked && undone == 0 ? std::optional<off_t>(open.st_size) : std::nullopt);
    if (end < 0) return;
  }
  std::size_t written = 0;
  FileError error = write_all(fd, {bytes, size}, &written);
  if (!error) return;
  std::size_t partial = record_size_ == 0 ? 0 : written % record_size_;
  if (partial != 0) {
    // Under the lock the file ends where this write's bytes end; without it, the file position
    // after an appending write is the end the write reached.
    off_t reached = lock->held() ? end + static_cast<off_t>(written) : lseek(fd, 0, SEEK_CUR);
    if (reached >= static_cast<off_t>(partial)) {
      static_cast<void>(ftruncate(fd, reached - static_cast<off_t>(partial)));
    }
  }
  fail_writing(error);
}

off_t DataFile::cut_torn_tail(std::optional<off_t> size) {
  const int fd = file_.fd();
  struct stat status {};
  if (size) {
    status.st_size = *size;
  } else if (fstat(fd, &status) != 0) {
    fail_writing(FileError::system(errno));
    return -1;
  }
  const auto torn = static_cast<off_t>(static_cast<std::uint64_t>(status.st_size) % record_size_);
  if (torn == 0) return status.st_size;
  // Appending behind the piece would misalign every later record; a tail that cannot be cut
  // stops the writing rather than that.
  if (ftruncate(fd, status.st_size - torn) != 0) {
    fail_writing(FileError::system(errno));
    return -1;
  }
  if (const FileErrorReporter& report = session().report_file_error) {
    report({FileProblem::Kind::TornTailRemoved, name_, {}, static_cast<std::uint64_t>(torn)});
  }
  return status.st_size - torn;
}

void DataFile::tell(FileProblem::Kind kind, FileError error) {
  std::vector<std::string>& told = session().files_told;
  if (std::find(told.begin(), told.end(), name_) != told.end()) return;
  told.push_back(name_);
  if (const FileErrorReporter& report = session().report_file_error) report({kind, name_, error});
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
