// Replacing a file whole: a temporary file beside it is written, synced and renamed into place, so
// a crash leaves the old file or the new one.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

#include "records/file_access.h"

namespace admission {

// Replaces path with a file holding exactly `bytes` with the given mode. While the temporary file
// exists, SIGINT, SIGTERM, SIGHUP or SIGQUIT removes it before the signal takes its course, so
// that an interrupted replacement leaves only the old file behind.
FileError replace_file(const char* path, std::string_view bytes, mode_t mode);
// As replace_file, with the temporary file's contents written by `fill`.
FileError replace_file_with(const char* path, mode_t mode, const std::function<FileError(int fd)>& fill);

}  // namespace admission
