// Replacing a file whole: a new file beside it is written, synced and renamed into place. The new
// file may hold a secret (admin.conf's hash): it has no name until it is whole, and where it must
// have one, no way out of the program that can be caught leaves it behind.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>  // NOLINT(modernize-deprecated-headers): PATH_MAX is POSIX, not in <climits>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "records/records.h"

namespace admission {
namespace {

// The signals that end a program by default and can be caught.
constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary file of the replacement under way, for the signal handler: one at a time.
char pending_name[PATH_MAX];
volatile sig_atomic_t name_is_pending = 0;
struct sigaction actions_before[std::size(fatal_signals)];
bool handled[std::size(fatal_signals)];

// Removes the temporary file, then lets the signal take the course it had before: the program's
// own handler, or the default end of the program.
void remove_temporary_and_resignal(int signal_number) {
  if (name_is_pending) unlink(pending_name);
  name_is_pending = 0;
  for (std::size_t k = 0; k < std::size(fatal_signals); ++k) {
    if (fatal_signals[k] == signal_number) sigaction(signal_number, &actions_before[k], nullptr);
  }
  // Held back until this handler returns, then taken by the action just put back.
  raise(signal_number);
}

// Keeps the fatal signals off while it lives, so that the temporary file's name and its
// existence change together as far as a handler can see.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int signal_number : fatal_signals) sigaddset(&fatal, signal_number);
    pthread_sigmask(SIG_BLOCK, &fatal, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// The temporary file beside path, made with mode 0600 and removed again by a fatal signal until
// it is renamed or removed. A file-size limit fails its writes with EFBIG rather than ending the
// program with SIGXFSZ, which could not be caught in time to remove it.
class TemporaryFile {
 public:
  explicit TemporaryFile(const char* path) : name_(std::string(path) + ".XXXXXX") {
    if (name_.size() >= sizeof pending_name) {
      error_ = FileError::system(ENAMETOOLONG);
      return;
    }
    SignalsHeld held;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &file_size_action_before_);
    guard_fatal_signals();
    int fd = mkostemp(name_.data(), O_CLOEXEC);
    if (fd < 0) {
      error_ = FileError::system(errno);
      return;
    }
    file_ = OpenFile(fd);
    std::memcpy(pending_name, name_.c_str(), name_.size() + 1);
    name_is_pending = 1;
  }

  ~TemporaryFile() {
    SignalsHeld held;
    if (name_is_pending) unlink(name_.c_str());
    name_is_pending = 0;
    for (std::size_t k = 0; k < std::size(fatal_signals); ++k) {
      if (handled[k]) sigaction(fatal_signals[k], &actions_before[k], nullptr);
      handled[k] = false;
    }
    sigaction(SIGXFSZ, &file_size_action_before_, nullptr);
  }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  FileError error() const { return error_; }
  OpenFile& file() { return file_; }

  // Renames the file to path; from then on a signal has nothing to remove.
  FileError rename_to(const char* path) {
    SignalsHeld held;
    if (rename(name_.c_str(), path) != 0) return FileError::system(errno);
    name_is_pending = 0;
    return {};
  }

 private:
  // A signal that is ignored stays ignored: the program was started not to stop for it.
  static void guard_fatal_signals() {
    for (std::size_t k = 0; k < std::size(fatal_signals); ++k) {
      sigaction(fatal_signals[k], nullptr, &actions_before[k]);
      handled[k] = actions_before[k].sa_handler != SIG_IGN;
      if (!handled[k]) continue;
      struct sigaction remove {};
      remove.sa_handler = remove_temporary_and_resignal;
      sigemptyset(&remove.sa_mask);
      for (int other : fatal_signals) sigaddset(&remove.sa_mask, other);
      sigaction(fatal_signals[k], &remove, nullptr);
    }
  }

  std::string name_;
  OpenFile file_;
  FileError error_;
  struct sigaction file_size_action_before_ {};
};

}  // namespace

void sync_folder_of(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

FileError replace_file(const char* path, std::string_view bytes, mode_t mode) {
  return replace_file_with(path, mode, [bytes](int fd) { return write_all(fd, bytes); });
}

namespace {

std::string folder_of(const char* path) {
  const std::string text(path);
  const std::string::size_type slash = text.find_last_of('/');
  return slash == std::string::npos ? "." : text.substr(0, slash + 1);
}

// Ignores SIGXFSZ while it lives: a file-size limit then fails a write with EFBIG rather than
// ending the program before it can say so or clean up.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &before_);
  }
  ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &before_, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction before_ {};
};

// Puts the whole, durable unnamed file in path's place: a name beside it, then the rename, with the
// catchable fatal signals held back, so only SIGKILL or a crash between the two leaves the name.
// `linking_failed` tells that the file could not be named at all (no /proc, a file system without
// unnamed files), which leaves path as it was.
FileError put_in_place(int fd, const char* path, bool& linking_failed) {
  SignalsHeld held;
  std::string linked;
  linking_failed = false;
  if (link_anonymous_file(fd, path, linked)) {
    linking_failed = true;
    return FileError::system(EOPNOTSUPP);
  }
  if (rename(linked.c_str(), path) != 0) {
    const FileError error = FileError::system(errno);
    unlink(linked.c_str());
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
  FileError error;
  if (fchmod(fd, mode) != 0) error = FileError::system(errno);
  if (!error) error = fill(fd);
  if (!error && fsync(fd) != 0) error = FileError::system(errno);
  FileError closed = temporary.file().close();
  if (!error) error = closed;
  if (!error) error = temporary.rename_to(path);
  if (error) return error;  // the temporary file goes with `temporary`
  sync_folder_of(path);
  return {};
}

}  // namespace

// The new contents are written into a file with no name in path's folder, which goes with the
// program however it ends (a kill included), so that no half-written copy, nor a secret such as
// admin.conf's hash, is left beside the file; only once whole and durable is it named and renamed.
FileError replace_file_with(const char* path, mode_t mode, const std::function<FileError(int fd)>& fill) {
  FileSizeSignalIgnored file_size_limit_fails_writes;
  Opened unnamed = open_anonymous_file(folder_of(path).c_str());
  if (unnamed.error) return unnamed.error;
  const int fd = unnamed.file.fd();
  FileError error;
  if (fchmod(fd, mode) != 0) error = FileError::system(errno);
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

namespace {

// Whether name is base followed by a dot and six letters or digits, as mkstemp makes them.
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

std::vector<std::string> remove_replacement_leftovers(const char* path) {
  std::vector<std::string> removed;
  const std::string folder = folder_of(path);
  const std::string text(path);
  const std::string base =
      text.substr(text.find_last_of('/') == std::string::npos ? 0 : text.find_last_of('/') + 1);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return removed;
  const int folder_fd = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    if (!is_replacement_name(entry->d_name, base)) continue;
    struct stat status {};
    // Never a link, a folder or another user's file: only what a replacement of ours can have left.
    if (fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid()) {
      continue;
    }
    if (unlinkat(folder_fd, entry->d_name, 0) == 0) removed.emplace_back(entry->d_name);
  }
  closedir(listing);
  if (!removed.empty()) sync_folder_of(path);
  return removed;
}

}  // namespace admission
