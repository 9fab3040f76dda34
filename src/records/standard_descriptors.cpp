// Standard descriptors closed at start, held by /dev/null.
#include "records/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include "records/file_access.h"

namespace admission {

void hold_closed_standard_descriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (descriptor_closed(fd)) hold_with_null_device(fd, fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
  }
}

}  // namespace admission
