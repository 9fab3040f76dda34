// The register, which several programs append to at once: its lock, and the journal that lets a
// bulk append cut short by a kill or a crash be undone before the file is written again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "records/file_access.h"

namespace admission {

// The register is appended to a record at a time by registration and thousands at a time by
// admission-import, perhaps both at once. Every append is made under the file's exclusive lock
// (flock; see DataFile's appending modes). A bulk append first writes a journal beside the file,
// NAME.appending, that says where the file ended: an append that a kill or a crash cut short is
// undone, under the lock, before anything else is written to the file. Readers take no lock.

std::string append_journal_of(const char* name);

// The size the file open as fd had before a bulk append that was cut short, when the journal of
// `name` tells of one into this very file; nothing is changed.
std::optional<std::uint64_t> size_before_interrupted_append(const char* name, int fd);

// What a writer found of a journal beside the file, and did about it.
struct JournalFinding {
  enum class Outcome {
    None,        // no journal, or one of no append into this file: nothing was appended behind it
    Undone,      // the cut-short append's bytes were cut off, and the journal removed
    LeftLonger,  // the file goes on past where the append would have ended: left as it is
    Refused,     // a journal that could not be read, trusted or removed: nothing may be appended
  };
  Outcome outcome = Outcome::None;
  std::uint64_t undone = 0;    // Undone: the bytes cut off
  std::uint64_t past_end = 0;  // LeftLonger: the bytes past the append's end
  FileError error;             // Refused: why, when the system said
  bool untrusted = false;      // Refused: the journal's owner may not write the file
  std::uint32_t owner = 0;     // Refused: the journal's owner, where it could be seen
};

// Under the file's lock: resolves the journal beside the file open as fd. A journal is acted on only
// when its owner may write the file (the file's owner, root, or this user) and nobody else may
// change it. Its append is cut back only as far as the bytes it could have added: a file that goes
// on past that end was written after it, and is left alone. A journal that cannot be resolved
// refuses every append, so that nothing is ever written behind it.
FileError resolve_interrupted_append(const char* name, int fd, JournalFinding& finding);
// As resolve_interrupted_append, for a caller that only needs the bytes undone; a refusal is an
// error (EACCES).
FileError undo_interrupted_append(const char* name, int fd, std::uint64_t& undone);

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
  // What open found of a journal of an interrupted bulk append; a refusal fails the open (EACCES).
  const JournalFinding& journal_finding() const { return journal_; }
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
  JournalFinding journal_;
};

// How long a writer waits for the register's exclusive lock. The dialogue and the import wait
// differently because they hold it differently. A copy of the dialogue holds it only while one
// record goes in, so a dialogue that cannot have it within half a second meets some other holder
// (any user who can open the file can lock it) and must not hang the person typing: it gives up,
// unless an import says with its journal that it is writing, when it waits as long as a large
// import may take. The import holds it while it writes all its records; it has nobody typing, so
// it waits for as long as it takes, and says so once a second has gone by.
struct LockWaits {
  std::chrono::milliseconds patience;    // tried for this long before `waiting` and `wait_on` decide
  std::function<void()> waiting;         // told once when the patience has run out and the wait goes on
  std::function<bool()> wait_on;         // asked at each try after that; none: wait without end
  std::chrono::milliseconds longest{0};  // with wait_on: the whole wait at the most
};

// Takes fd's exclusive lock as `waits` says; EWOULDBLOCK when the wait was given up.
FileError lock_exclusive(int fd, const LockWaits& waits);

}  // namespace admission
