// The file layer: opening with the checks the data folder needs, whole reads and writes, atomic
// replacement, and the data files' record streams. Record writes are whole records only, so a
// failing disk or a kill never leaves part of a record behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "records/records.h"
#include "shell/session.h"

namespace admission {
namespace {

constexpr std::size_t read_buffer_size = std::size_t{64} * 1024;
constexpr std::size_t batch_limit = std::size_t{64} * 1024;

int open_flags(FileMode mode) {
  switch (mode) {
    case FileMode::ReadExisting: return O_RDONLY;
    case FileMode::WriteTruncate: return O_WRONLY | O_CREAT | O_TRUNC;
    case FileMode::WriteAppend: return O_WRONLY | O_CREAT | O_APPEND;
    case FileMode::ReadWriteExisting: return O_RDWR;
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

void sync_folder_of(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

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

FileError replace_file(const char* path, std::string_view bytes, mode_t mode) {
  return replace_file_with(path, mode, [bytes](int fd) { return write_all(fd, bytes); });
}

FileError replace_file_with(const char* path, mode_t mode, const std::function<FileError(int fd)>& fill) {
  std::string temporary = std::string(path) + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return FileError::system(errno);
  OpenFile file(fd);
  FileError error;
  if (fchmod(fd, mode) != 0) error = FileError::system(errno);
  if (!error) error = fill(fd);
  if (!error && fsync(fd) != 0) error = FileError::system(errno);
  FileError closed = file.close();
  if (!error) error = closed;
  if (!error && rename(temporary.c_str(), path) != 0) error = FileError::system(errno);
  if (error) {
    unlink(temporary.c_str());
    return error;
  }
  sync_folder_of(path);
  return {};
}

FileError read_small_file(const char* path, OpenCheck check, std::size_t limit, std::string& text) {
  Opened opened = open_file(path, O_RDONLY, check);
  if (opened.error) return opened.error;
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

std::vector<StudentRecord> read_whole_records(DataFile& file) {
  std::vector<StudentRecord> records;
  StudentRecord record{};
  while (file.read_record(&record, sizeof record)) records.push_back(record);
  return records;
}

bool writable_file_exists(const char* name) { return access(name, W_OK) == 0; }

DataFile::DataFile(const char* name, FileMode mode, Writes writes)
    : name_(name), mode_(mode), writes_(writes), flags_(open_flags(mode)) {
  const bool empties = (flags_ & O_TRUNC) != 0;
  // A shared file is written only at its end, and emptied only under its lock.
  if (writes_ == Writes::Shared && writes_to(mode)) flags_ = (flags_ & ~O_TRUNC) | O_APPEND;
  Opened opened = open_file(name, flags_, OpenCheck::None);
  if (!opened.error) {
    file_ = std::move(opened.file);
    if (writes_ == Writes::Shared && empties) empty_shared_file();
    return;
  }
  failed_ = true;
  // A missing file that this mode must not create is an ordinary state, not a failure to write.
  bool missing_by_design = mode == FileMode::ReadWriteExisting && opened.error.is_missing();
  if (writes_to(mode) && !missing_by_design) fail_writing(opened.error);
}

DataFile::~DataFile() { close(); }

void DataFile::empty_shared_file() {
  FileError error = lock_shared_file(name_.c_str(), flags_, file_);
  if (!error && ftruncate(file_.fd(), 0) != 0) error = FileError::system(errno);
  if (error) {
    fail_writing(error);
    return;
  }
  unlock_file(file_.fd());
}

std::size_t DataFile::refill_read_buffer() {
  // Left uninitialised: the criteria file is opened once per allotment decision.
  if (!read_buffer_) read_buffer_ = std::make_unique_for_overwrite<char[]>(read_buffer_size);
  ssize_t got = read_some(file_.fd(), read_buffer_.get(), read_buffer_size);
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

bool DataFile::reread_first_record(void* record, std::size_t size) const {
  if (!is_open()) return false;
  auto* destination = static_cast<char*>(record);
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t got = pread(file_.fd(), destination + filled, size - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

void DataFile::write_record(const void* record, std::size_t size) {
  if (failed_) return;
  record_size_ = size;
  // Bytes read ahead are given back, so that a write lands where the reading stopped.
  if (read_position_ < read_end_) {
    lseek(file_.fd(), -static_cast<off_t>(read_end_ - read_position_), SEEK_CUR);
  }
  read_position_ = read_end_ = 0;
  const auto* bytes = static_cast<const char*>(record);
  if (writes_ != Writes::Batched) {
    write_out(bytes, size);
    return;
  }
  if (batch_.size() + size > batch_limit) flush_batch();
  batch_.append(bytes, size);
}

void DataFile::flush_batch() {
  if (!batch_.empty() && !failed_) write_out(batch_.data(), batch_.size());
  batch_.clear();
}

void DataFile::write_out(const char* bytes, std::size_t size) {
  if (writes_ == Writes::Shared) {
    // The lock may find the name standing for another file by now, and open that one instead.
    if (FileError error = lock_shared_file(name_.c_str(), flags_, file_)) {
      fail_writing(error);
      return;
    }
    write_whole(bytes, size);
    unlock_file(file_.fd());
    return;
  }
  write_whole(bytes, size);
}

void DataFile::write_whole(const char* bytes, std::size_t size) {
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

void DataFile::fail_writing(FileError error) {
  failed_ = true;
  if (write_failure_reported_) return;
  write_failure_reported_ = true;
  if (const FileErrorReporter& report = session().report_file_error) report(name_, error);
}

void DataFile::close() {
  if (!is_open()) return;
  flush_batch();
  FileError error = file_.close();
  if (error && writes_to(mode_)) fail_writing(error);
}

}  // namespace admission
