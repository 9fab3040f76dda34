// Numbered backups of a file, each new one numbered one past the highest there.
#include "records/numbered_backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <string_view>
#include <vector>

namespace admission {
namespace {

// The highest N of the NAME.~N~ in the current folder; 0 when there is none.
std::uint64_t highest_backup_number(std::string_view name) {
  std::uint64_t highest = 0;
  const std::vector<std::string> names = names_in_folder(".");
  const std::string prefix = std::string(name) + ".~";
  for (std::string_view entry_name : names) {
    if (!entry_name.starts_with(prefix) || !entry_name.ends_with("~")) continue;
    entry_name.remove_prefix(prefix.size());
    entry_name.remove_suffix(1);
    std::uint64_t number = 0;
    const auto [end, error] =
        std::from_chars(entry_name.data(), entry_name.data() + entry_name.size(), number);
    if (error == std::errc{} && end == entry_name.data() + entry_name.size() && number > highest)
      highest = number;
  }
  return highest;
}

// Copies size bytes of fd into the new file named `backup`, durably; the copy goes again on failure.
FileError copy_into(const std::string& backup, int fd, std::uint64_t size, mode_t mode) {
  Opened made = open_file(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL, OpenCheck::None, mode);
  if (made.error) return made.error;
  FileError error = copy_range(fd, 0, size, made.file.fd(), 0);
  if (!error) error = sync_file(made.file.fd());
  const FileError closed = made.file.close();
  if (!error) error = closed;
  if (error) {
    static_cast<void>(remove_file(backup.c_str()));
    return error;
  }
  sync_folder_of(backup);
  return {};
}

}  // namespace

FileError keep_numbered_backup(const char* name, int fd, std::uint64_t size, std::string& kept_as) {
  struct stat status {};
  if (FileError error = status_of(fd, status)) return error;
  // The copy may be read by whoever may read the file, and no one else.
  const mode_t mode = status.st_mode & 0666;
  std::uint64_t number = highest_backup_number(name);
  for (int tries = 0; tries < 100; ++tries) {
    kept_as = std::string(name) + ".~" + std::to_string(++number) + "~";
    FileError error = copy_into(kept_as, fd, size, mode);
    // Taken meanwhile by another copy of the program: the next number.
    if (error.kind == FileError::Kind::System && error.number == EEXIST) continue;
    return error;
  }
  return FileError::system(EEXIST);
}

}  // namespace admission
