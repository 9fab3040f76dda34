// A data file written anew and put in the old one's place only once it is whole and on disk, so
// that a kill, a signal, a full disk or a file-size limit while it is written leaves the old file
// exactly as it was. The new file has no name while it is written (where the file system allows),
// so a kill then leaves nothing behind; it is named beside the old one just before the rename.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "records/file_access.h"

namespace admission {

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
  // Whether the name could not be written at all.
  bool refused() const { return refused_; }
  // Writes what is gathered and makes the new file durable.
  FileError finish();
  // Names the finished file beside the old one, ".NAME.new.XXXXXX", until it is put in place.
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
  FileError error_;
  std::string batch_;
  std::string temporary_;  // the name the new file has, until it is put in place
};

}  // namespace admission
