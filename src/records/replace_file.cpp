// Replacing a file whole: a new file beside it is written, synced and renamed into place. The new
// file may hold a secret (admin.conf's hash): it has no name until it is whole, and where it must
// have one, no way out of the program that can be caught leaves it behind.
#include "records/replace_file.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/signals.h"

namespace admission {
namespace {

std::string folder_of(const char* path) {
  const std::string text(path);
  const std::string::size_type slash = text.find_last_of('/');
  return slash == std::string::npos ? "." : text.substr(0, slash + 1);
}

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

// Puts the whole, durable unnamed file in path's place: a name beside it, then the rename, with the
// catchable fatal signals held back, so only SIGKILL or a crash between the two leaves the name.
// `linking_failed` tells that the file could not be named at all (no /proc, a file system without
// unnamed files), which leaves path as it was.
FileError put_in_place(int fd, const char* path, bool& linking_failed) {
  FatalSignalsHeld held;
  std::string linked;
  linking_failed = false;
  if (link_anonymous_file(fd, path, linked)) {
    linking_failed = true;
    return FileError::system(EOPNOTSUPP);
  }
  if (FileError error = rename_file(linked.c_str(), path)) {
    static_cast<void>(remove_file(linked.c_str()));
    return error;
  }
  return {};
}

// The replacement through a temporary file with a name, for where no unnamed file can be named.
FileError replace_through_named_file(const char* path, mode_t mode,
                                     const std::function<FileError(int fd)>& fill) {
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

// Whether name is base followed by a dot and six letters or digits, as create_unique_file makes them.
bool is_replacement_name(std::string_view name, std::string_view base) {
  constexpr std::size_t suffix = 7;  // ".XXXXXX"
  if (name.size() != base.size() + suffix || !name.starts_with(base) || name[base.size()] != '.')
    return false;
  for (const char c : name.substr(base.size() + 1)) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

}  // namespace

FileError replace_file(const char* path, std::string_view bytes, mode_t mode) {
  return replace_file_with(path, mode, [bytes](int fd) { return write_all(fd, bytes); });
}

// The new contents are written into a file with no name in path's folder, which goes with the
// program however it ends (a kill included), so that no half-written copy, nor a secret such as
// admin.conf's hash, is left beside the file; only once whole and durable is it named and renamed.
FileError replace_file_with(const char* path, mode_t mode, const std::function<FileError(int fd)>& fill) {
  FileSizeLimitFailsWrites file_size_limit;
  Opened unnamed = open_anonymous_file(folder_of(path).c_str());
  if (unnamed.error) return unnamed.error;
  const int fd = unnamed.file.fd();
  FileError error = set_mode(fd, mode);
  if (!error) error = fill(fd);
  if (!error) error = sync_file(fd);
  if (error) return error;
  bool linking_failed = false;
  error = put_in_place(fd, path, linking_failed);
  if (!linking_failed) {
    if (!error) sync_folder_of(path);
    return error;
  }
  std::uint64_t size = 0;
  if (FileError sized = size_of(fd, size)) return sized;
  return replace_through_named_file(path, mode,
                                    [fd, size](int into) { return copy_range(fd, 0, size, into, 0); });
}

std::vector<std::string> remove_replacement_leftovers(const char* path) {
  std::vector<std::string> removed;
  const std::string folder = folder_of(path);
  const std::string text(path);
  const std::string::size_type slash = text.find_last_of('/');
  const std::string base = text.substr(slash == std::string::npos ? 0 : slash + 1);
  for (const std::string& name : names_in_folder(folder.c_str())) {
    if (!is_replacement_name(name, base)) continue;
    // Never a link, a folder or another user's file: only what a replacement of ours can have left.
    const std::string leftover = slash == std::string::npos ? name : folder + name;
    if (remove_own_regular_file(leftover.c_str())) removed.push_back(name);
  }
  if (!removed.empty()) sync_folder_of(path);
  return removed;
}

}  // namespace admission
