// Record computations and data-file access. Reads are buffered; writes are whole records only,
// so a failing disk or a kill never leaves part of a record behind.
#include "records/records.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace admission {
namespace {

constexpr std::size_t read_chunk = std::size_t{64} * 1024;
constexpr std::size_t batch_limit = std::size_t{64} * 1024;

WriteFailureReporter& reporter() {
  static WriteFailureReporter instance;
  return instance;
}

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

}  // namespace

std::int32_t percentage(const StudentRecord& record) {
  std::int64_t sum = std::int64_t{record.eng} + record.math + record.science + record.sst + record.language;
  return static_cast<std::int32_t>(sum / 5);
}

const char* stream_name(std::int32_t stream_code) {
  switch (stream_code) {
    case code(StreamCode::NotAssigned): return "Not assigned";
    case code(StreamCode::Nill): return "Nill";
    case code(StreamCode::Science): return "Science";
    case code(StreamCode::Commerce): return "Commerce";
    case code(StreamCode::Arts): return "Arts";
    default: return "None";
  }
}

std::string_view name_of(const StudentRecord& record) {
  const char* end = std::find(record.name, record.name + sizeof record.name, '\0');
  return {record.name, static_cast<std::size_t>(end - record.name)};
}

StudentRecord& work_area() {
  static StudentRecord record{};
  return record;
}

std::vector<StudentRecord> read_whole_records(DataFile& file) {
  std::vector<StudentRecord> records;
  StudentRecord record{};
  while (file.read_record(&record, sizeof record)) records.push_back(record);
  return records;
}

bool writable_file_exists(const char* name) { return access(name, W_OK) == 0; }

void set_write_failure_reporter(WriteFailureReporter new_reporter) { reporter() = std::move(new_reporter); }

DataFile::DataFile(const char* name, FileMode mode, Writes writes)
    : name_(name), mode_(mode), writes_(writes) {
  do {
    fd_ = ::open(name, open_flags(mode) | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ >= 0) return;
  failed_ = true;
  // A missing file that this mode must not create is an ordinary state, not a failure to write.
  bool missing_by_design = mode == FileMode::ReadWriteExisting && errno == ENOENT;
  if (writes_to(mode) && !missing_by_design) fail_writing(errno);
}

DataFile::~DataFile() { close(); }

std::size_t DataFile::refill_read_buffer() {
  // Left uninitialised: the criteria file is opened once per allotment decision.
  if (!read_buffer_) read_buffer_ = std::make_unique_for_overwrite<char[]>(read_chunk);
  ssize_t got;
  do {
    got = ::read(fd_, read_buffer_.get(), read_chunk);
  } while (got < 0 && errno == EINTR);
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
  if (fd_ < 0) return false;
  auto* destination = static_cast<char*>(record);
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t got = pread(fd_, destination + filled, size - filled, static_cast<off_t>(filled));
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
  if (read_position_ < read_end_) lseek(fd_, -static_cast<off_t>(read_end_ - read_position_), SEEK_CUR);
  read_position_ = read_end_ = 0;
  const auto* bytes = static_cast<const char*>(record);
  if (writes_ == Writes::Immediate) {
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
  // A record written over bytes already in the file is put back whole if the write stops short.
  std::string replaced;
  off_t start = 0;
  if (mode_ == FileMode::ReadWriteExisting) {
    start = lseek(fd_, 0, SEEK_CUR);
    replaced.resize(size);
    ssize_t got = pread(fd_, replaced.data(), size, start);
    replaced.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  std::size_t written = 0;
  while (written < size) {
    ssize_t put = ::write(fd_, bytes + written, size - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      int error = put < 0 ? errno : ENOSPC;
      // Part of a record may have landed: over old bytes, they are put back; at the end of the
      // file, it is cut back to its last whole record.
      std::size_t partial = record_size_ == 0 ? 0 : written % record_size_;
      if (mode_ == FileMode::ReadWriteExisting) {
        static_cast<void>(pwrite(fd_, replaced.data(), std::min(written, replaced.size()), start));
      } else if (partial != 0) {
        off_t end = lseek(fd_, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(partial))
          static_cast<void>(ftruncate(fd_, end - static_cast<off_t>(partial)));
      }
      fail_writing(error);
      return;
    }
    written += static_cast<std::size_t>(put);
  }
}

void DataFile::fail_writing(int error) {
  failed_ = true;
  if (write_failure_reported_) return;
  write_failure_reported_ = true;
  if (reporter()) reporter()(name_, error);
}

void DataFile::close() {
  if (fd_ < 0) return;
  flush_batch();
  if (::close(fd_) != 0 && writes_to(mode_) && errno != EINTR) fail_writing(errno);
  fd_ = -1;
}

}  // namespace admission
