// Replacing a file whole: a temporary file beside it is written, synced and renamed into place.
// The temporary file may hold a secret (admin.conf's hash), so no way out of the program that
// can be caught leaves it behind.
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

// Makes a rename durable. A folder that cannot be synced leaves the rename done all the same.
void sync_folder_of(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

FileError replace_file(const char* path, std::string_view bytes, mode_t mode) {
  TemporaryFile temporary(path);
  if (FileError error = temporary.error()) return error;
  const int fd = temporary.file().fd();
  FileError error;
  if (fchmod(fd, mode) != 0) error = FileError::system(errno);
  if (!error) error = write_all(fd, bytes);
  if (!error && fsync(fd) != 0) error = FileError::system(errno);
  FileError closed = temporary.file().close();
  if (!error) error = closed;
  if (!error) error = temporary.rename_to(path);
  if (error) return error;  // the temporary file goes with `temporary`
  sync_folder_of(path);
  return {};
}

}  // namespace admission
