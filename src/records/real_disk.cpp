// The real disk: the only file that calls the operating system's file functions.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "records/disk.h"
#include "records/file_access.h"

namespace admission {
namespace {

// File systems whose files other machines or a user-space server may change unseen by this
// kernel: NFS, SMB and CIFS, FUSE, 9P, Ceph, AFS.
bool changes_unseen(unsigned long type) {
  // The mask keeps the low 32 bits. Where the type field is a signed 32-bit number, a value such
  // as 0xfe534d42 is negative and widens to 0xfffffffffe534d42, which would match no case without
  // it.
  switch (type & 0xffffffffu) {
    case 0x6969:
    case 0xfe534d42:
    case 0xff534d42:
    case 0x517b:
    case 0x65735546:
    case 0x01021997:
    case 0x00c36400:
    case 0x5346414f: return true;
    default: return false;
  }
}

// Most calls pass straight through: the result and errno reach the caller as the system left them.
// Nothing is retried or completed here, so short counts and EINTR are the caller's to handle.
class RealDisk final : public Disk {
 public:
  int open(const char* name, int flags, mode_t mode) override { return ::open(name, flags, mode); }
  int close(int fd) override { return ::close(fd); }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  ssize_t write(int fd, const void* bytes, std::size_t size) override { return ::write(fd, bytes, size); }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    return ::pread(fd, buffer, size, offset);
  }
  ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) override {
    return ::pwrite(fd, bytes, size, offset);
  }
  off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int fstat(int fd, struct stat* status) override { return ::fstat(fd, status); }
  int lstat(const char* name, struct stat* status) override { return ::lstat(name, status); }
  int access(const char* name, int how) override { return ::access(name, how); }
  int ftruncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
  int fsync(int fd) override { return ::fsync(fd); }
  // Starts writing the range's dirty pages out and does not wait for them to land. It is a hint,
  // so its result is dropped; durability comes from fsync.
  void sync_file_range(int fd, off_t offset, off_t length) override {
    static_cast<void>(::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE));
  }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int unlink(const char* name) override { return ::unlink(name); }
  // A folder that cannot be opened gives an empty list, just as an empty one does. Names come in
  // the file system's own order, unsorted.
  std::vector<std::string> list_folder(const char* folder) override {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder);
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
  }
  int flock(int fd, int operation) override { return ::flock(fd, operation); }
  int get_flags(int fd) override { return ::fcntl(fd, F_GETFL); }
  int set_flags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
  int mkostemp(char* name_template, int flags) override { return ::mkostemp(name_template, flags); }
  // O_TMPFILE takes the folder to create in, not a file name, and needs write access among the
  // flags. A file system without it fails with EOPNOTSUPP, the error on which open_new_file turns
  // to a named temporary file.
  int open_unnamed(const char* folder, int flags, mode_t mode) override {
    return ::open(folder, O_TMPFILE | flags, mode);
  }
  int link_open_file(int fd, const char* name) override {
    // The entry in /proc is a symbolic link to the open file, so AT_SYMLINK_FOLLOW is needed to
    // link the file rather than the entry. This is how a file with no name gets one. A name
    // already taken fails with EEXIST and is not replaced.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
  }
  // A null offset uses and moves that descriptor's own position; a given one is advanced in place
  // and leaves the position alone.
  ssize_t copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset, std::size_t size) override {
    return ::copy_file_range(from, from_offset, to, to_offset, size, 0);
  }
  int watch_folder(std::uint32_t events) override {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Two exits in one: a failed init returns -1 and skips the watch, and a watch that was added
    // returns the descriptor, which the caller then owns.
    if (fd < 0 || inotify_add_watch(fd, ".", events) >= 0) return fd;
    // The close may overwrite errno, so the watch's error is kept across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  bool folder_changes_unseen() override {
    struct statfs folder {};
    return statfs(".", &folder) == 0 && changes_unseen(static_cast<unsigned long>(folder.f_type));
  }
  bool signal_when_readable(int fd) override {
    // The signal goes to the calling thread alone, not to whichever thread of the process could
    // take it.
    const f_owner_ex owner{F_OWNER_TID, gettid()};
    const int flags = ::fcntl(fd, F_GETFL);
    // The owner is set before O_ASYNC, so that no signal is due before it has a receiver. Or-ing
    // into the flags read keeps the others, such as O_NONBLOCK.
    return flags >= 0 && ::fcntl(fd, F_SETOWN_EX, &owner) == 0 && ::fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
  }
};

// Never destroyed: objects of static life (the history's open file) close their files through it
// as the program ends, whatever the order in which those objects go.
Disk& real_disk() {
  static auto* const real = new RealDisk;
  return *real;
}

Disk* current_disk = nullptr;

}  // namespace

Disk& disk() { return current_disk != nullptr ? *current_disk : real_disk(); }

// The disk is borrowed, not owned: it must outlive its use here. Null brings the real disk back.
void use_disk(Disk* replacement) { current_disk = replacement; }

// The process's own standard descriptors are no file of any disk: they are the real ones.
bool descriptor_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

void hold_with_null_device(int fd, int flags) {
  int held = ::open("/dev/null", flags);
  // open takes the lowest free number. With 0 open and 1 closed, holding 1 gets 1 at once, and it
  // must stay open. With both closed it gets 0, which is copied to 1 and then closed.
  if (held >= 0 && held != fd) {
    dup2(held, fd);
    ::close(held);
  }
}

}  // namespace admission
