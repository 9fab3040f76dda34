// A data file opened by name in the current folder, read and written a whole record at a time.
// A data file is raw fixed-size record images back to back, with no header.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "records/file_access.h"
#include "records/file_problems.h"
#include "records/record_table.h"
#include "records/shared_file.h"

namespace admission {

// Every data file is opened only when it is a regular file under its own name: a symbolic link,
// a folder, a FIFO or a device in its place is not opened, as if it could not be.
enum class FileMode {
  ReadExisting,   // read only; fails when missing
  WriteTruncate,  // write only; created or emptied
  // Write only; created if missing; every write goes to the end, and a piece of a record that
  // the file ends in is cut off first, so that the new records line up with the old ones.
  WriteAppend,
  ReadWriteExisting,  // read and write from the start; fails when missing, never created
  // Write only; created if missing and emptied; then every write goes to the end as the file is
  // at that moment, as in WriteAppend, so that records another copy appends meanwhile are kept.
  EmptyThenAppend,
};

// Whether each record goes to the file before write_record returns, or whole records are
// gathered and written together. Registration appends its own batches (append_records), since it
// must know which of them went in.
enum class Writes { Immediate, Batched };

// A data file opened by name in the current folder. Once an open, read or write fails the file
// stays failed: reads deliver nothing and writes store nothing. Closed on destruction.
class DataFile {
 public:
  DataFile(const char* name, FileMode mode, Writes writes = Writes::Immediate);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Reads size bytes into record. At the end of the file the bytes that were there land in the
  // record's leading bytes, the rest keep theirs, and the read fails.
  bool read_record(void* record, std::size_t size);
  // Every whole record from the file's position to its end, in file order; a trailing part of a
  // record is left out. Throws std::bad_alloc when the memory for them cannot be had.
  RecordTable read_to_end();
  // Writes the record's whole image with one system call (or as part of one, when batched).
  void write_record(const void* record, std::size_t size);
  // Writes `count` whole records of `size` bytes each, held back to back, as write_record would
  // write them one by one.
  void write_records(const void* records, std::size_t count, std::size_t size);
  // Appends `count` whole records of `size` bytes each, held back to back, with one append under
  // the lock (a file opened to append); returns how many of them are in the file: all of them, or
  // after a failure the ones the write put in whole.
  std::size_t append_records(const void* records, std::size_t count, std::size_t size);
  // The bytes, whole records only, that the append under way or the last one put in the file.
  std::size_t last_appended() const { return appended_; }
  // Reads the file's first size bytes afresh, as a new open and read would, wherever this file
  // stands and whatever earlier reads met. Partial contents land in the leading bytes.
  bool reread_first_record(void* record, std::size_t size);
  void close();
  bool is_open() const { return file_.fd() >= 0; }
  // When the opened file's contents last changed; none when it is not open.
  std::optional<FileTime> last_changed() const;
  bool failed() const { return failed_; }
  // For a new register (EmptyThenAppend): the name the earlier one is kept under; empty when it
  // held nothing or could not be kept.
  const std::string& kept_as() const { return kept_as_; }

 private:
  // Sets up a write of records of `size` bytes; false when the file has failed.
  bool prepare_write(std::size_t size);
  void write_out(const char* bytes, std::size_t size);
  void append_out(const char* bytes, std::size_t size);
  // Cuts off a piece of a record that the file ends in; `end` is where the file then ends.
  // `known_size` is the file's size when just looked at under the lock.
  bool cut_torn_tail(std::uint64_t& end, std::optional<std::uint64_t> known_size = std::nullopt);
  // Keeps what the file holds as a numbered backup before it is emptied; false when it must not be.
  bool keep_what_it_held();
  bool tell_journal(const JournalFinding& finding);
  void flush_batch();
  void tell(FileProblem::Kind kind, FileError error);
  void fail_writing(FileError error);
  void fail_reading(FileError error);
  std::size_t refill_read_buffer();

  std::string name_;
  std::string kept_as_;
  FileMode mode_;
  Writes writes_;
  OpenFile file_;
  bool failed_ = false;
  std::size_t record_size_ = 0;
  std::unique_ptr<char[]> read_buffer_;
  std::size_t read_capacity_ = 0;
  std::size_t read_position_ = 0;
  std::size_t read_end_ = 0;
  std::string batch_;
  std::size_t appended_ = 0;  // the bytes the last append put in the file, whole records only
};

}  // namespace admission
