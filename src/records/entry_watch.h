// The watch on one name of the current folder, for readers that hold a file open and must learn
// when the name has come to stand for another file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "records/file_access.h"

namespace admission {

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

}  // namespace admission
