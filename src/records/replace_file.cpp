// Replacing a file whole: a temporary file beside it is written, synced and renamed into place.
// The temporary file may hold a secret (admin.conf's hash), so no way out of the program that
// can be caught leaves it behind.
#include "records/replace_file.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "records/signals.h"

namespace admission {
namespace {

// The temporary file beside path, made with mode 0600 and removed again by a fatal signal until
// it is renamed or removed. A file-size limit fails its writes with EFBIG rather than ending the
// program with SIGXFSZ, which could not be caught in time to remove it.
class TemporaryFile {
 public:
  explicit TemporaryFile(const char* path) : name_(std::string(path) + ".XXXXXX") {
    if (!TemporaryFileGuard::can_keep(name_.size())) {
      error_ = FileError::system(ENAMETOOLONG);
      return;
    }
    FatalSignalsHeld held;
    guard_.emplace();
    Opened created = create_unique_file(name_);
    if (created.error) {
      error_ = created.error;
      return;
    }
    file_ = std::move(created.file);
    guard_->keep_removing(name_);
  }

  ~TemporaryFile() {
    FatalSignalsHeld held;
    guard_.reset();
  }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  FileError error() const { return error_; }
  OpenFile& file() { return file_; }

  // Renames the file to path; from then on a signal has nothing to remove.
  FileError rename_to(const char* path) {
    FatalSignalsHeld held;
    if (FileError error = rename_file(name_.c_str(), path)) return error;
    guard_->stop_removing();
    return {};
  }

 private:
  std::string name_;
  std::optional<TemporaryFileGuard> guard_;
  OpenFile file_;
  FileError error_;
};

}  // namespace

FileError replace_file(const char* path, std::string_view bytes, mode_t mode) {
  return replace_file_with(path, mode, [bytes](int fd) { return write_all(fd, bytes); });
}

FileError replace_file_with(const char* path, mode_t mode, const std::function<FileError(int fd)>& fill) {
  TemporaryFile temporary(path);
  if (FileError error = temporary.error()) return error;
  const int fd = temporary.file().fd();
  FileError error = set_mode(fd, mode);
  if (!error) error = fill(fd);
  if (!error) error = sync_file(fd);
  FileError closed = temporary.file().close();
  if (!error) error = closed;
  if (!error) error = temporary.rename_to(path);
  if (error) return error;  // the temporary file goes with `temporary`
  sync_folder_of(path);
  return {};
}

}  // namespace admission
