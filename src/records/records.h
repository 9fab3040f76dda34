// The record formats, the eight data files and the only way the program reads and writes them.
// A data file is raw fixed-size record images back to back, with no header.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace admission {

static_assert(std::endian::native == std::endian::little,
              "records are stored as little-endian memory images");

// One applicant, 52 bytes on disk.
struct StudentRecord {
  char name[20];  // up to 19 bytes and a zero; bytes after the zero are left over from earlier use
  std::int32_t roll;
  std::int32_t eng;
  std::int32_t math;
  std::int32_t science;
  std::int32_t sst;
  std::int32_t language;
  std::int32_t preference;  // the StreamCode asked for, as typed
  std::int32_t stream;      // the StreamCode allotted
};
static_assert(sizeof(StudentRecord) == 52);
static_assert(offsetof(StudentRecord, roll) == 20);
static_assert(offsetof(StudentRecord, eng) == 24);
static_assert(offsetof(StudentRecord, math) == 28);
static_assert(offsetof(StudentRecord, science) == 32);
static_assert(offsetof(StudentRecord, sst) == 36);
static_assert(offsetof(StudentRecord, language) == 40);
static_assert(offsetof(StudentRecord, preference) == 44);
static_assert(offsetof(StudentRecord, stream) == 48);

// The admission criteria, 24 bytes on disk: the required percentages, then the seats.
struct CriteriaRecord {
  std::int32_t sc_marks;
  std::int32_t com_marks;
  std::int32_t art_marks;
  std::int32_t sc_seats;
  std::int32_t com_seats;
  std::int32_t art_seats;
};
static_assert(sizeof(CriteriaRecord) == 24);
static_assert(offsetof(CriteriaRecord, sc_marks) == 0);
static_assert(offsetof(CriteriaRecord, com_marks) == 4);
static_assert(offsetof(CriteriaRecord, art_marks) == 8);
static_assert(offsetof(CriteriaRecord, sc_seats) == 12);
static_assert(offsetof(CriteriaRecord, com_seats) == 16);
static_assert(offsetof(CriteriaRecord, art_seats) == 20);

enum class StreamCode : std::int32_t { NotAssigned = -1, Nill = 0, Science = 1, Commerce = 2, Arts = 3 };

constexpr std::int32_t code(StreamCode stream) { return static_cast<std::int32_t>(stream); }

// The truncated mean of the five marks. The sum is taken in 64 bits, so every input is exact.
std::int32_t percentage(const StudentRecord& record);
// The display text of a stream code; "None" for codes outside -1..3.
const char* stream_name(std::int32_t stream_code);
inline std::int32_t allotted_stream(const StudentRecord& record) { return record.stream; }

// The name's bytes before its terminator, never past the field's 20 bytes.
std::string_view name_of(const StudentRecord& record);

// The one record that registration fills and every reading loop reads into.
StudentRecord& work_area();

namespace data_file {
inline constexpr const char* criteria = "criteria";
inline constexpr const char* student = "student";
inline constexpr const char* science_eligible = "elig_sc";
inline constexpr const char* commerce_eligible = "eligcom";
inline constexpr const char* arts_eligible = "eligart";
inline constexpr const char* science_merit = "sell_sc";
inline constexpr const char* commerce_merit = "sellcom";
inline constexpr const char* arts_merit = "sellart";
}  // namespace data_file

enum class FileMode {
  ReadExisting,       // read only; fails when missing
  WriteTruncate,      // write only; created or emptied
  WriteAppend,        // write only; created if missing; every write goes to the end
  ReadWriteExisting,  // read and write from the start; fails when missing, never created
};

// Whether each record goes to the file before write_record returns, or whole records are
// gathered and written together. Registration needs the first: an applicant typed is stored.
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
  // Writes the record's whole image with one system call (or as part of one, when batched).
  void write_record(const void* record, std::size_t size);
  // Reads the file's first size bytes afresh, as a new open and read would, wherever this file
  // stands and whatever earlier reads met. Partial contents land in the leading bytes.
  bool reread_first_record(void* record, std::size_t size) const;
  void close();
  bool is_open() const { return fd_ >= 0; }
  bool failed() const { return failed_; }

 private:
  void write_out(const char* bytes, std::size_t size);
  void flush_batch();
  void fail_writing(int error);
  std::size_t refill_read_buffer();

  std::string name_;
  FileMode mode_;
  Writes writes_;
  int fd_ = -1;
  bool failed_ = false;
  bool write_failure_reported_ = false;
  std::size_t record_size_ = 0;
  std::unique_ptr<char[]> read_buffer_;
  std::size_t read_position_ = 0;
  std::size_t read_end_ = 0;
  std::string batch_;
};

// Every whole record from the file's position to its end, in file order; a trailing part of a
// record is left out.
std::vector<StudentRecord> read_whole_records(DataFile& file);

// Whether the named file exists and may be written by this process.
bool writable_file_exists(const char* name);

// Called once per file and opening when a data file cannot be written: its name and errno.
// The shell reports it on standard error; by default nothing is said.
using WriteFailureReporter = std::function<void(std::string_view name, int error)>;
void set_write_failure_reporter(WriteFailureReporter reporter);

}  // namespace admission
