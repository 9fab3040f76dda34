// Data files written whole: the new file is written beside the old one, made durable, and renamed
// over it, so that readers and a later run only ever find the old file or the new one, whole.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "records/records.h"
#include "shell/session.h"

namespace admission {
namespace {

constexpr std::size_t batch_limit = std::size_t{64} * 1024;

// The new file, opened without a name in the current folder where the file system can; elsewhere
// it gets a temporary name at once, which a kill may leave behind.
Opened open_new_file(std::string& temporary, const std::string& beside) {
  Opened opened;
  int fd;
  do {
    fd = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    temporary = beside + ".XXXXXX";  // `beside` is the temporary prefix
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) temporary.clear();
    // mkostemp makes the file 0600; a data file is made as an open would make it.
    const mode_t mask = umask(0);
    umask(mask);
    if (fd >= 0) static_cast<void>(fchmod(fd, 0666 & ~mask));
  }
  if (fd < 0) {
    opened.error = FileError::system(errno);
  } else {
    opened.file = OpenFile(fd);
  }
  return opened;
}

// The name a new file has between being named and being renamed into place: hidden, and plainly
// this program's, ".sell_sc.new.XXXXXX".
std::string temporary_prefix(const std::string& name) { return "." + name + ".new"; }

// A kill in the moment between naming the new file and renaming it leaves it behind. Such a
// leftover of this user's is removed by the next replacement once it is a minute old: younger, it
// may be another copy's that is about to be renamed.
void remove_leftovers(const std::string& prefix) {
  DIR* folder = opendir(".");
  if (folder == nullptr) return;
  const std::string start = prefix + ".";
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(start) || name.size() != start.size() + 6) continue;
    struct stat status {};
    if (lstat(entry->d_name, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid())
      continue;
    if (now - status.st_ctim.tv_sec > 60) unlink(entry->d_name);
  }
  closedir(folder);
}

}  // namespace

void tell_file_problem(FileProblem::Kind kind, const std::string& name, FileError error) {
  std::vector<std::string>& told = session().files_told;
  if (std::find(told.begin(), told.end(), name) != told.end()) return;
  told.push_back(name);
  if (const FileErrorReporter& report = session().report_file_error) report({kind, name, error});
}

FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t fatal;
  sigemptyset(&fatal);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&fatal, signal_number);
  pthread_sigmask(SIG_BLOCK, &fatal, &before_);
}

FatalSignalsHeld::~FatalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

FileReplacement::FileReplacement(const char* name) : name_(name) {
  // The old file is opened for writing, without being changed, so that whatever would keep an
  // open for writing from it (a symbolic link, a FIFO, a folder, its permissions) keeps the
  // replacement from it too.
  Opened old = open_file(name, O_WRONLY, OpenCheck::RegularFileNoLink);
  if (old.error && !old.error.is_missing()) {
    refused_ = true;
    tell_file_problem(FileProblem::Kind::CannotWrite, name_, old.error);
    return;
  }
  if (!old.error) has_old_ = fstat(old.file.fd(), &old_) == 0;
  remove_leftovers(temporary_prefix(name_));
  Opened fresh = open_new_file(temporary_, temporary_prefix(name_));
  if (fresh.error) {
    fail(fresh.error);
    return;
  }
  file_ = std::move(fresh.file);
  if (has_old_) {
    // The new file keeps the old one's owner and permissions, as a write in place would; a change
    // of owner that is not allowed leaves the file this user's.
    static_cast<void>(fchown(file_.fd(), old_.st_uid, old_.st_gid));
    if (fchmod(file_.fd(), old_.st_mode & 07777) != 0) fail(FileError::system(errno));
  }
}

FileReplacement::~FileReplacement() {
  // Prepared and never put in place: the whole file has a name beside the old one, which goes.
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void FileReplacement::fail(FileError error) {
  if (!error_) error_ = error;
}

void FileReplacement::write_records(const void* records, std::size_t count, std::size_t size) {
  if (refused_ || error_) return;
  const auto* bytes = static_cast<const char*>(records);
  const std::size_t length = count * size;
  if (batch_.size() + length > batch_limit) flush();
  if (length >= batch_limit) {
    if (!error_) fail(write_all(file_.fd(), {bytes, length}));
    return;
  }
  batch_.append(bytes, length);
}

void FileReplacement::flush() {
  if (!batch_.empty() && !error_) fail(write_all(file_.fd(), batch_));
  batch_.clear();
}

FileError FileReplacement::finish() {
  if (refused_) return {};
  flush();
  if (!error_) fail(sync_file(file_.fd()));
  return error_;
}

FileError FileReplacement::name_beside() {
  if (refused_) return {};
  if (!error_ && temporary_.empty()) {
    std::string linked;
    FileError linking = link_anonymous_file(file_.fd(), temporary_prefix(name_).c_str(), linked);
    if (!linking) temporary_ = linked;
    fail(linking);
  }
  const FileError closed = file_.close();
  if (!error_) fail(closed);
  return error_;
}

FileError FileReplacement::put_in_place() {
  if (refused_) return {};
  if (error_) return error_;
  if (rename(temporary_.c_str(), name_.c_str()) != 0) {
    fail(FileError::system(errno));
    return error_;
  }
  temporary_.clear();
  return {};
}

bool name_exists(const char* name) {
  struct stat status {};
  return lstat(name, &status) == 0;
}

FileError make_marker_file(const char* name) {
  Opened made = open_file(name, O_WRONLY | O_CREAT, OpenCheck::None, 0666);
  if (made.error) return made.error;
  if (FileError error = made.file.close()) return error;
  sync_folder_of(name);
  return {};
}

FileError remove_file(const char* name) {
  if (unlink(name) != 0 && errno != ENOENT) return FileError::system(errno);
  sync_folder_of(name);
  return {};
}

}  // namespace admission
