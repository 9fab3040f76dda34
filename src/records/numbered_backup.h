// Numbered backups of a file, as GNU tools name them: NAME.~1~, NAME.~2~, ...
#pragma once

#include <cstdint>
#include <string>

#include "records/file_access.h"

namespace admission {

// Copies the first size bytes of the open file fd to a new file beside name, the next free
// numbered backup ("student.~1~", then one past the highest there, so that the latest is always
// the highest), made durable; `kept_as` receives its name, also when the copy fails.
FileError keep_numbered_backup(const char* name, int fd, std::uint64_t size, std::string& kept_as);

}  // namespace admission
