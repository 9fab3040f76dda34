// Loaded into a program under test with LD_PRELOAD: pread(2) of the file whose path ends in
// $ADMISSION_FAIL_PREAD fails with EIO, but only through a descriptor opened for reading and
// writing, so that a program's read-only look at the file goes well and the look it takes while it
// holds the file for writing meets a disk that no longer reads.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool fails(int fd) {
  const char* name = std::getenv("ADMISSION_FAIL_PREAD");
  if (name == nullptr || *name == '\0') return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return false;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  return length > 0 && std::string_view(path, static_cast<std::size_t>(length)).ends_with(name);
}

using Pread = ssize_t (*)(int, void*, size_t, off_t);

ssize_t failing_or(const char* symbol, int fd, void* buffer, size_t size, off_t offset) {
  if (fails(fd)) {
    errno = EIO;
    return -1;
  }
  const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, symbol));
  return real(fd, buffer, size, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return failing_or("pread", fd, buffer, size, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  return failing_or("pread64", fd, buffer, size, offset);
}
