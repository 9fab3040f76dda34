// The record formats, the streams and their files, and the only way the programs touch files.
// A data file is raw fixed-size record images back to back, with no header.
#pragma once

#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigset_t is POSIX
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// Everything the programs know about one of the three streams. The code is also the number the
// user types to choose the stream, at registration and at the list menus.
struct Stream {
  StreamCode code;
  const char* name;             // "Science": the card, the reports
  std::string_view word;        // "science": how the tools' command lines and files name it
  std::string_view shouted;     // "SCIENCE": the criteria prompts
  std::string_view short_name;  // "Sc": the display of the criteria
  const char* eligibility_file;
  const char* merit_file;
  std::int32_t CriteriaRecord::*required_marks;
  std::int32_t CriteriaRecord::*seats;
};

inline constexpr Stream streams[] = {
    {StreamCode::Science, "Science", "science", "SCIENCE", "Sc", "elig_sc", "sell_sc",
     &CriteriaRecord::sc_marks, &CriteriaRecord::sc_seats},
    {StreamCode::Commerce, "Commerce", "commerce", "COMMERCE", "Com", "eligcom", "sellcom",
     &CriteriaRecord::com_marks, &CriteriaRecord::com_seats},
    {StreamCode::Arts, "Arts", "arts", "ARTS", "Arts", "eligart", "sellart", &CriteriaRecord::art_marks,
     &CriteriaRecord::art_seats},
};

// The stream of code 1, 2 or 3; null for any other code.
constexpr const Stream* stream_of(std::int32_t stream_code) {
  for (const Stream& stream : streams) {
    if (code(stream.code) == stream_code) return &stream;
  }
  return nullptr;
}

// The stream's place in `streams`, for tables kept per stream.
inline std::size_t index_of(const Stream& stream) { return static_cast<std::size_t>(&stream - streams); }

// The stream whose word is `word` in any case ("arts", "Arts", "ARTS"); null for any other text.
const Stream* stream_named(std::string_view word);

// The truncated mean of the five marks. The sum is taken in 64 bits, so every input is exact.
inline std::int32_t percentage(const StudentRecord& record) {
  const std::int64_t sum =
      std::int64_t{record.eng} + record.math + record.science + record.sst + record.language;
  return static_cast<std::int32_t>(sum / 5);
}
// The display text of a stream code; "None" for codes outside -1..3.
const char* stream_name(std::int32_t stream_code);
inline std::int32_t allotted_stream(const StudentRecord& record) { return record.stream; }

// The name's bytes before its terminator, never past the field's 20 bytes.
inline std::string_view name_of(const StudentRecord& record) {
  const char* end = std::find(record.name, record.name + sizeof record.name, '\0');
  return {record.name, static_cast<std::size_t>(end - record.name)};
}
// Stores at most 19 bytes of a typed name and its terminator, never cutting a UTF-8 sequence in
// two; the field's bytes after the terminator keep what they held. Returns the bytes kept, so that
// a caller can tell a cut name from a whole one.
std::size_t store_name(std::string_view typed, StudentRecord& record);

namespace data_file {
inline constexpr const char* criteria = "criteria";
inline constexpr const char* student = "student";
// Stands beside the eligibility files only while an allotment pass renames its three new ones into
// place: found at any other time, the pass was killed between the renames, and the three may come
// from two passes.
inline constexpr const char* eligibility_renaming = "elig.renaming";
}  // namespace data_file

// --- Files ------------------------------------------------------------------------------------
// Nothing outside this layer calls open, read, write or rename.

// Why a file could not be opened, read or written: a system error, or one of this layer's refusals.
struct FileError {
  enum class Kind { None, System, SymbolicLink, NotRegular };
  Kind kind = Kind::None;
  int number = 0;  // the errno, for System

  static FileError system(int number) { return {Kind::System, number}; }
  explicit operator bool() const { return kind != Kind::None; }
  bool is_missing() const { return kind == Kind::System && number == ENOENT; }
  // A file that this layer would not open for what it is, rather than one the system refused.
  bool is_refusal() const { return kind == Kind::SymbolicLink || kind == Kind::NotRegular; }
  // "No space left on device", "is a symbolic link", "is not a regular file".
  std::string reason() const;
};

// Writes every byte, retrying after signals. A write that stores nothing counts as a full disk.
// `written`, when given, tells how many bytes got out, also when the rest did not.
FileError write_all(int fd, std::string_view bytes, std::size_t* written = nullptr);
// Appends what fd holds to `bytes`, stopping once more than `limit` bytes have come, so that the
// caller can tell a file that is too large from one that fits.
FileError read_all(int fd, std::string& bytes, std::size_t limit);

// A file descriptor that is closed when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  int fd() const { return fd_; }
  int release();
  // Closes now; a failed close is a failed write for files written through this descriptor.
  FileError close();

 private:
  int fd_ = -1;
};

// What an open insists on beyond the system's own rules. Both open a FIFO without waiting for a
// writer or reader, and check the opened descriptor, so nothing can be swapped in between.
enum class OpenCheck {
  None,
  // The file must be a regular one; a directory gives EISDIR. A symbolic link is followed.
  RegularFile,
  // As RegularFile, and the name itself must not be a symbolic link.
  RegularFileNoLink,
};

struct Opened {
  OpenFile file;
  FileError error;
};
Opened open_file(const char* name, int flags, OpenCheck check, mode_t mode = 0666);
// Creates name, failing with EEXIST when it exists already, even as a dangling symbolic link.
FileError create_new_file(const char* name, mode_t mode = 0666);
// Replaces path with a file holding exactly `bytes` with the given mode: a temporary file beside
// it is written, synced and renamed into place, so a crash leaves the old file or the new one.
// While the temporary file exists, SIGINT, SIGTERM, SIGHUP or SIGQUIT removes it before the
// signal takes its course, so that an interrupted replacement leaves only the old file behind.
FileError replace_file(const char* path, std::string_view bytes, mode_t mode);
// As replace_file, with the temporary file's contents written by `fill`.
FileError replace_file_with(const char* path, mode_t mode, const std::function<FileError(int fd)>& fill);
// Makes a rename or a removal in the folder of path durable; a folder that cannot be synced leaves
// it done all the same.
void sync_folder_of(const std::string& path);
// The whole of a small regular file; a file of more than `limit` bytes gives EFBIG. `status`,
// when given, receives what fstat says of the file that was read.
FileError read_small_file(const char* path, OpenCheck check, std::size_t limit, std::string& text,
                          struct stat* status = nullptr);

// Reads up to size bytes, retrying after signals; `got` is 0 at the end of the file.
FileError read_chunk(int fd, char* buffer, std::size_t size, std::size_t& got);
// As read_chunk, at offset, leaving the file's position where it is.
FileError read_at(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got);
// Which file an open descriptor is, to tell whether a name has come to stand for another.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileError identity_of(int fd, FileIdentity& identity);
// The size of an open file.
FileError size_of(int fd, std::uint64_t& size);
// Makes what was written to fd durable.
FileError sync_file(int fd);
// A temporary file in the folder that has no name, so that it goes when it is closed, however the
// program ends. Opened for reading and writing.
Opened open_anonymous_file(const char* folder);
// Gives a file opened by open_anonymous_file a fresh name beside `beside` ("student.XXXXXX"), set
// in `linked`; fails where the system cannot name such a file.
FileError link_anonymous_file(int fd, const char* beside, std::string& linked);
// Copies length bytes of `from` at `offset` to `to` at `to_offset`, in the kernel where it can.
FileError copy_range(int from, std::uint64_t offset, std::uint64_t length, int to, std::uint64_t to_offset);

// A data file written anew and put in the old one's place only once it is whole and on disk, so
// that a kill, a signal, a full disk or a file-size limit while it is written leaves the old file
// exactly as it was. The new file has no name while it is written (where the file system allows),
// so a kill then leaves nothing behind; it is named beside the old one just before the rename.
class FileReplacement {
 public:
  // Checks that name may be written as an open for writing would (a regular file under its own
  // name, writable, or none yet), then opens the new file beside it. A name that may not be
  // written is told of as a DataFile tells of it, and nothing is ever written for it.
  explicit FileReplacement(const char* name);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Adds whole records, gathered into writes of about 64 KiB.
  void write_records(const void* records, std::size_t count, std::size_t size);
  // Whether the name could be written at all.
  bool refused() const { return refused_; }
  // The first failure of the new file: its open, a write, its sync or its naming.
  FileError error() const { return error_; }
  // Writes what is gathered and makes the new file durable.
  FileError finish();
  // Names the finished file beside the old one, "NAME.XXXXXX", until it is put in place or goes.
  FileError name_beside();
  // Renames the named file over the old one. Between name_beside() and this, the caller keeps the
  // fatal signals waiting (FatalSignalsHeld), so that no signal leaves the named file behind.
  FileError put_in_place();
  const std::string& name() const { return name_; }

 private:
  void flush();
  void fail(FileError error);

  std::string name_;
  OpenFile file_;
  bool refused_ = false;
  bool has_old_ = false;
  struct stat old_ {};
  FileError error_;
  std::string batch_;
  std::string temporary_;  // the name the prepared file has, until it is put in place
};

// Keeps the signals that end the program by default (SIGINT, SIGTERM, SIGHUP, SIGQUIT) waiting
// while it lives, so that steps that belong together are not parted by one of them.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// Copies the first size bytes of the open file fd to a new file beside name, the next free
// numbered backup ("student.~1~", then one past the highest there), made durable; `kept_as`
// receives its name, also when the copy fails.
FileError keep_numbered_backup(const char* name, int fd, std::uint64_t size, std::string& kept_as);

// Whether something stands under name in the current folder (a dangling symbolic link included).
bool name_exists(const char* name);
// Makes an empty file name (left as it is when it exists) and makes its name durable.
FileError make_marker_file(const char* name);
// Removes name, when it exists, durably.
FileError remove_file(const char* name);

// --- The register, which several programs append to at once -------------------------------------
// The register is appended to a record at a time by registration and thousands at a time by
// admission-import, perhaps both at once. Every append is made under the file's exclusive lock
// (flock; see DataFile's appending modes). A bulk append first writes a journal beside the file,
// NAME.appending, that says where the file ended: an append that a kill or a crash cut short is
// undone, under the lock, before anything else is written to the file. Readers take no lock.

std::string append_journal_of(const char* name);

// The size the file open as fd had before a bulk append that was cut short, when the journal of
// `name` tells of one into this very file; nothing is changed.
std::optional<std::uint64_t> size_before_interrupted_append(const char* name, int fd);

// Under the file's lock: cuts the file open as fd back to where an interrupted bulk append into it
// started, and removes its journal; `undone` tells how many bytes went.
FileError undo_interrupted_append(const char* name, int fd, std::uint64_t& undone);

// Whether the name still stands for the open file; false when it was replaced or removed.
bool names_file(const char* name, int fd);

// A shared file held under its lock for a bulk write, from open until it goes.
class SharedFile {
 public:
  // Opens name for reading and writing (created when missing; a regular file, not a symbolic
  // link) and locks it, waiting as long as another program holds the lock (`waiting` is told once
  // when that lasts beyond a second); undoes an interrupted bulk append and, with a record size,
  // cuts back a partial last record.
  FileError open(const char* name, std::size_t record_size, const std::function<void()>& waiting = {});
  int fd() const { return file_.fd(); }
  std::uint64_t size() const { return size_; }
  std::uint64_t undone_bytes() const { return undone_; }  // of an interrupted bulk append
  std::uint64_t torn_bytes() const { return torn_; }      // of a partial last record
  // Appends length bytes of `source` at the end and makes them durable, then asks `keep`, which
  // may still refuse them. Any failure or refusal cuts the file back to where it ended.
  FileError append(int source, std::uint64_t length, const std::function<bool()>& keep);
  // Replaces the file, by renaming, with a file of length bytes of `source` and the same mode;
  // an unnamed source of just those bytes, already durable, becomes the file itself.
  FileError replace(int source, std::uint64_t length, const std::function<bool()>& keep);

 private:
  std::string name_;
  OpenFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t undone_ = 0;
  std::uint64_t torn_ = 0;
};

// When a file's contents last changed, as the system keeps it: seconds and nanoseconds since 1970.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend bool operator<(const FileTime& a, const FileTime& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanoseconds < b.nanoseconds);
  }
  friend bool operator>(const FileTime& a, const FileTime& b) { return b < a; }
};

// What a program tells its user about one of its data files.
struct FileProblem {
  enum class Kind {
    CannotRead,       // it exists but could not be opened or read; a missing file is no problem
    CannotWrite,      // it could not be created, opened for writing or written
    TornTailRemoved,  // it ended in part of a record, which was cut off before appending
    EarlierKept,      // before it was emptied, what it held was copied to `kept_as`
    EarlierNotKept,   // it could not be copied to `kept_as` (`error` says why), so it was not emptied
  };
  Kind kind;
  std::string_view name;
  // Why it could not be read or written. A refusal (a symbolic link, a file that is not a
  // regular one) says what the file is, whatever was to be done with it.
  FileError error;
  std::uint64_t removed_bytes = 0;  // for TornTailRemoved; the bytes copied or not for EarlierKept/NotKept
  std::string kept_as{};            // for EarlierKept and EarlierNotKept
};

// Told of each data file that cannot be read or written, once per file in a menu operation
// however often the operation opens it, and of each torn tail cut off. The program reports on
// standard error; where none is set, nothing is said.
using FileErrorReporter = std::function<void(const FileProblem& problem)>;

// Tells the program's reporter of a data file that cannot be read or written, once per file in a
// menu operation, as DataFile does for its own files.
void tell_file_problem(FileProblem::Kind kind, const std::string& name, FileError error);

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

// Records read whole from a file, in memory taken at the file's size and filled by the read itself,
// never zeroed or copied first: ten million records are 520 MB.
class RecordTable {
 public:
  RecordTable() = default;
  ~RecordTable();
  RecordTable(RecordTable&& other) noexcept;
  RecordTable& operator=(RecordTable&& other) noexcept;
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;
  // A table holding a copy of `records`, as if read from a file of them.
  static RecordTable copy_of(std::span<const StudentRecord> records);

  std::span<const StudentRecord> records() const { return {records_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const StudentRecord& operator[](std::size_t k) const { return records_[k]; }

 private:
  friend class DataFile;
  // Room for at least `bytes`, keeping what is held; throws std::bad_alloc when it cannot be had.
  void reserve_bytes(std::size_t bytes);
  char* bytes() { return reinterpret_cast<char*>(records_); }

  StudentRecord* records_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes of memory held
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
  // Every whole record from the file's position to its end, in file order; a trailing part of a
  // record is left out. Throws std::bad_alloc when the memory for them cannot be had.
  RecordTable read_to_end();
  // Writes the record's whole image with one system call (or as part of one, when batched).
  void write_record(const void* record, std::size_t size);
  // Writes `count` whole records of `size` bytes each, held back to back, as write_record would
  // write them one by one.
  void write_records(const void* records, std::size_t count, std::size_t size);
  // Reads the file's first size bytes afresh, as a new open and read would, wherever this file
  // stands and whatever earlier reads met. Partial contents land in the leading bytes.
  bool reread_first_record(void* record, std::size_t size);
  void close();
  bool is_open() const { return file_.fd() >= 0; }
  // When the opened file's contents last changed; none when it is not open.
  std::optional<FileTime> last_changed() const;
  bool failed() const { return failed_; }

 private:
  // Sets up a write of records of `size` bytes; false when the file has failed.
  bool prepare_write(std::size_t size);
  void write_out(const char* bytes, std::size_t size);
  void append_out(const char* bytes, std::size_t size);
  // Cuts a partial last record off; `size` is the file's size when just looked at under the lock.
  off_t cut_torn_tail(std::optional<off_t> size);
  // Keeps what the file holds as a numbered backup before it is emptied; false when it must not be.
  bool keep_what_it_held();
  void flush_batch();
  void tell(FileProblem::Kind kind, FileError error);
  void fail_writing(FileError error);
  void fail_reading(FileError error);
  std::size_t refill_read_buffer();

  std::string name_;
  FileMode mode_;
  Writes writes_;
  OpenFile file_;
  bool failed_ = false;
  std::size_t record_size_ = 0;
  std::unique_ptr<char[]> read_buffer_;
  std::size_t read_position_ = 0;
  std::size_t read_end_ = 0;
  std::string batch_;
};

// Watches one name in the current folder for a reader that holds the named file open, and tells
// when the name may have come to stand for another file: replaced by a rename, removed, created,
// linked, its permissions changed. Written into in place, the name stays the same file.
// The kernel tells of it where it can: inotify on the folder, which raises a signal when there is
// news, so that an ask without news costs no system call (without the signal, one non-blocking read
// of the events at each ask). Otherwise the identity of what the name stands for is compared at
// each ask. On a remote or user-space file system, which other machines may change without this
// kernel seeing it, every ask says yes and the reader opens the file afresh each time.
class EntryWatch {
 public:
  // Automatic takes the first way it can have; Polled and Identity force the other two, which the
  // tests check as well.
  enum class Method { Automatic, Polled, Identity };
  explicit EntryWatch(const char* name, Method method = Method::Automatic);
  EntryWatch(const EntryWatch&) = delete;
  EntryWatch& operator=(const EntryWatch&) = delete;

  // True when the name may stand for another file than at the last ask; true at the first ask.
  bool changed();
  // Whether news has come since the last ask, without asking. A change made before any system call
  // of this thread returned shows here once it has: a reader that finds no news after its read
  // knows that the read was of the file the name stood for when the read returned.
  bool news_since_ask() const;

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t change_seconds = 0;
    std::int64_t change_nanoseconds = 0;
    bool operator==(const Identity&) const = default;
  };
  bool kernel_says_changed();
  bool identity_changed();

  std::string name_;
  OpenFile events_;         // the inotify descriptor; closed when the kernel does not watch
  bool signalled_ = false;  // the kernel raises a signal at each event of the watch
  int news_seen_ = 0;       // the count of signals at the last ask
  bool remote_ = false;
  bool first_ = true;
  Identity identity_;
};

// A standard descriptor closed at start would be handed to the first data file opened, and the
// console or the error reports would then read or write that file. Each closed one is held by
// /dev/null instead; standard output read-only, so that writing to it still fails as before.
void hold_closed_standard_descriptors();

}  // namespace admission
