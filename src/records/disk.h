// The one door of the file layer to the disk: the system's file functions as an interface, so that
// the tests and the fuzz targets can put the programs' files in memory. Every program uses the real
// disk; the functions of file_access.h call nothing else.
//
// Each call behaves as the system call of its name: -1 (or false) with errno set on failure.
// Descriptors of one disk are never those of another.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace admission {

class Disk {
 public:
  virtual ~Disk() = default;

  virtual int open(const char* name, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t write(int fd, const void* bytes, std::size_t size) = 0;
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) = 0;
  virtual off_t lseek(int fd, off_t offset, int whence) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int lstat(const char* name, struct stat* status) = 0;
  virtual int access(const char* name, int how) = 0;
  virtual int ftruncate(int fd, off_t size) = 0;
  virtual int fsync(int fd) = 0;
  // A hint to start writing a range out; nothing to report.
  virtual void sync_file_range(int fd, off_t offset, off_t length) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* name) = 0;
  // The names in a folder, without "." and ".."; none when it cannot be read.
  virtual std::vector<std::string> list_folder(const char* folder) = 0;
  virtual int flock(int fd, int operation) = 0;
  // fcntl's F_GETFL and F_SETFL.
  virtual int get_flags(int fd) = 0;
  virtual int set_flags(int fd, int flags) = 0;
  virtual int mkostemp(char* name_template, int flags) = 0;
  // A file without a name in the folder (O_TMPFILE), opened with flags.
  virtual int open_unnamed(const char* folder, int flags, mode_t mode) = 0;
  // Gives the file open as fd the name `name`, which must be free (linkat of /proc/self/fd).
  virtual int link_open_file(int fd, const char* name) = 0;
  virtual ssize_t copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset,
                                  std::size_t size) = 0;
  // The kernel's watch on the current folder's entries (inotify), read without blocking.
  virtual int watch_folder(std::uint32_t events) = 0;
  // Whether the current folder's files may be changed unseen by this kernel (a network file system).
  virtual bool folder_changes_unseen() = 0;
  // Has SIGIO raised in this thread when fd has something to read.
  virtual bool signal_when_readable(int fd) = 0;
};

// The disk the file layer uses: the real one unless a test has put another in its place.
Disk& disk();
// Puts `replacement` in the real disk's place; null puts the real one back.
void use_disk(Disk* replacement);

}  // namespace admission
