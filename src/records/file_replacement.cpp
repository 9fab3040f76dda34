// Data files written whole: the new file is written beside the old one, made durable, and renamed
// over it, so that readers and a later run only ever find the old file or the new one, whole.
#include "records/file_replacement.h"

#include <fcntl.h>
#include <time.h>  // NOLINT(modernize-deprecated-headers): time is used with stat's times
#include <unistd.h>

#include <string_view>
#include <vector>

#include "records/file_problems.h"

namespace admission {
namespace {

constexpr std::size_t batch_limit = std::size_t{64} * 1024;

// The name a new file has between being named and being renamed into place: hidden, and plainly
// this program's, ".sell_sc.new.XXXXXX".
std::string temporary_prefix(const std::string& name) { return "." + name + ".new"; }

// A kill in the moment between naming the new file and renaming it leaves it behind. Such a
// leftover of this user's is removed by the next replacement once it is a minute old: younger, it
// may be another copy's that is about to be renamed.
void remove_leftovers(const std::string& prefix) {
  const std::vector<std::string> names = names_in_folder(".");
  const std::string start = prefix + ".";
  const time_t now = time(nullptr);
  for (const std::string& name : names) {
    if (!name.starts_with(start) || name.size() != start.size() + 6) continue;
    struct stat status {};
    if (status_of_name(name.c_str(), status) || !S_ISREG(status.st_mode) || status.st_uid != geteuid())
      continue;
    if (now - status.st_ctim.tv_sec > 60) static_cast<void>(remove_file(name.c_str()));
  }
}

// The new file, opened without a name where the file system can; elsewhere it gets its
// temporary name at once, which a kill may leave behind.
Opened open_new_file(std::string& temporary, const std::string& prefix) {
  Opened opened = open_unnamed_file();
  if (!opened.error || opened.error.number != EOPNOTSUPP) return opened;
  temporary = prefix + ".XXXXXX";
  opened = create_unique_file(temporary);
  if (opened.error) {
    temporary.clear();
  } else if (FileError error = set_mode(opened.file.fd(), new_file_mode())) {
    opened.error = error;
  }
  return opened;
}

}  // namespace

FileReplacement::FileReplacement(const char* name) : name_(name) {
  // The old file is opened for writing, without being changed, so that whatever would keep an
  // open for writing from it (a symbolic link, a FIFO, a folder, its permissions) keeps the
  // replacement from it too.
  Opened old = open_file(name, O_WRONLY, OpenCheck::RegularFileNoLink);
  if (old.error && !old.error.is_missing()) {
    refused_ = true;
    report_file_problem_once({FileProblem::Kind::CannotWrite, name_, old.error});
    return;
  }
  struct stat old_status {};
  const bool has_old = !old.error && !status_of(old.file.fd(), old_status);
  remove_leftovers(temporary_prefix(name_));
  Opened fresh = open_new_file(temporary_, temporary_prefix(name_));
  if (fresh.error) {
    fail(fresh.error);
    return;
  }
  file_ = std::move(fresh.file);
  if (has_old) {
    // The new file keeps the old one's owner and permissions, as a write in place would; a change
    // of owner that is not allowed leaves the file this user's.
    static_cast<void>(set_owner(file_.fd(), old_status.st_uid, old_status.st_gid));
    fail(set_mode(file_.fd(), old_status.st_mode & 07777));
  }
}

FileReplacement::~FileReplacement() {
  // Named and never put in place: the name beside the old one goes.
  if (!temporary_.empty()) static_cast<void>(remove_file(temporary_.c_str()));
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
  if (FileError error = rename_file(temporary_.c_str(), name_.c_str())) {
    fail(error);
    return error_;
  }
  temporary_.clear();
  return {};
}

}  // namespace admission
