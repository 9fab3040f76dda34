// The file layer: opening with the checks the data folder needs, whole reads and writes, atomic
// replacement, and the data files' record streams. Record writes are whole records only, so a
// failing disk or a kill never leaves part of a record behind.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "records/records.h"
#include "shell/session.h"

namespace admission {
namespace {

constexpr std::size_t read_chunk = std::size_t{64} * 1024;
constexpr std::size_t batch_limit = std::size_t{64} * 1024;
constexpr std::size_t small_page = std::size_t{4} * 1024;
constexpr std::size_t huge_page = std::size_t{2} * 1024 * 1024;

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

// Makes a rename durable. A folder that cannot be synced leaves the rename done all the same.
void sync_folder_of(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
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

FileError replace_file(const char* path, std::string_view bytes, mode_t mode) {
  std::string temporary = std::string(path) + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return FileError::system(errno);
  OpenFile file(fd);
  FileError error;
  if (fchmod(fd, mode) != 0) error = FileError::system(errno);
  if (!error) error = write_all(fd, bytes);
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

std::vector<StudentRecord> read_whole_records(DataFile& file) {
  std::vector<StudentRecord> records;
  StudentRecord record{};
  while (file.read_record(&record, sizeof record)) records.push_back(record);
  return records;
}

bool writable_file_exists(const char* name) { return access(name, W_OK) == 0; }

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

DataFile::DataFile(const char* name, FileMode mode, Writes writes)
    : name_(name), mode_(mode), writes_(writes) {
  Opened opened = open_file(name, open_flags(mode), OpenCheck::None);
  if (!opened.error) {
    file_ = std::move(opened.file);
    return;
  }
  failed_ = true;
  // A missing file that this mode must not create is an ordinary state, not a failure to write.
  bool missing_by_design = mode == FileMode::ReadWriteExisting && opened.error.is_missing();
  if (writes_to(mode) && !missing_by_design) fail_writing(opened.error);
}

DataFile::~DataFile() { close(); }

std::size_t DataFile::refill_read_buffer() {
  // Left uninitialised: the criteria file is opened once per allotment decision.
  if (!read_buffer_) read_buffer_ = std::make_unique_for_overwrite<char[]>(read_chunk);
  ssize_t got = read_some(file_.fd(), read_buffer_.get(), read_chunk);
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
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  table.size_ = filled / sizeof(StudentRecord);
  // The end has been met, as by a read_record that found no whole record.
  read_position_ = read_end_ = 0;
  failed_ = true;
  return table;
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
