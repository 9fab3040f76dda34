// Replacing a file whole: a temporary file beside it is written, synced and renamed into place, so
// a crash leaves the old file or the new one.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_access.h"

namespace admission {

// Replaces path with a file holding exactly `bytes` with the given mode: a file without a name in
// its folder is written and synced, then named beside it and renamed into place, so a crash
// leaves the old file or the new one, and a kill while it is written leaves nothing. Only SIGKILL
// or a crash in the instant between naming and renaming leaves a name, "PATH.XXXXXX", which
// remove_replacement_leftovers() clears. Where the system cannot name an unnamed file, a named
// temporary file is used, which SIGINT, SIGTERM, SIGHUP or SIGQUIT removes before the signal
// takes its course.
FileError replace_file(const char* path, std::string_view bytes, mode_t mode);
// As replace_file, with the temporary file's contents written by `fill`.
FileError replace_file_with(const char* path, mode_t mode, const std::function<FileError(int fd)>& fill);
// Removes the files "PATH.XXXXXX" that a replacement of path stopped by SIGKILL or a crash left
// beside it: regular files of this user with six letters or digits after the dot. Returns the
// names removed.
std::vector<std::string> remove_replacement_leftovers(const char* path);

}  // namespace admission
