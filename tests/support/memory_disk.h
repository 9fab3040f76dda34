// A disk in memory for the unit tests and the fuzz targets: one folder of regular files, each a
// string, reached through the file layer as the real disk would be, at the cost of a map lookup
// instead of a system call. Descriptors it does not know (standard output, say) go to the disk it
// replaced. It knows no symbolic links, FIFOs, other users or other processes: tests of those keep
// the real file system.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/disk.h"

namespace admission {

class MemoryDisk final : public Disk {
 public:
  MemoryDisk();
  ~MemoryDisk() override;
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;

  // --- For the test ---
  // Removes every file; descriptors still open keep their files, nameless.
  void clear();
  // Puts a file of `bytes` under name, in place of any there.
  void lay(const std::string& name, std::string_view bytes, mode_t mode = 0644);
  // The bytes under name; none when nothing is there.
  std::optional<std::string> contents(const std::string& name) const;
  // As contents, without a copy: valid until the file next changes.
  std::optional<std::string_view> view(const std::string& name) const;
  std::vector<std::string> names() const;
  // Writes that would take the files past `bytes` in all store what fits and then fail with
  // ENOSPC; none lifts the limit.
  void limit_space(std::optional<std::uint64_t> bytes);
  std::size_t open_descriptors() const;

  // --- The disk ---
  int open(const char* name, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  ssize_t write(int fd, const void* bytes, std::size_t size) override;
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override;
  ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) override;
  off_t lseek(int fd, off_t offset, int whence) override;
  int fstat(int fd, struct stat* status) override;
  int lstat(const char* name, struct stat* status) override;
  int access(const char* name, int how) override;
  int ftruncate(int fd, off_t size) override;
  int fsync(int fd) override;
  void sync_file_range(int fd, off_t offset, off_t length) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* name) override;
  std::vector<std::string> list_folder(const char* folder) override;
  int flock(int fd, int operation) override;
  int get_flags(int fd) override;
  int set_flags(int fd, int flags) override;
  int mkostemp(char* name_template, int flags) override;
  int open_unnamed(const char* folder, int flags, mode_t mode) override;
  int link_open_file(int fd, const char* name) override;
  ssize_t copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset, std::size_t size) override;
  int watch_folder(std::uint32_t events) override;
  bool folder_changes_unseen() override;
  bool signal_when_readable(int fd) override;

 private:
  struct Inode;
  struct Description;
  Description* find(int fd);
  int add(std::shared_ptr<Inode> inode, int flags);
  std::shared_ptr<Inode> make_inode(mode_t mode);
  void touch(Inode& inode, bool contents);
  // Writes bytes into the file at `at`: as many as the space allows, or -1 with ENOSPC for none.
  ssize_t store(Inode& inode, std::uint64_t at, const char* bytes, std::size_t size);

  Disk& before_;  // the disk replaced, for descriptors not of this one
  std::map<std::string, std::shared_ptr<Inode>, std::less<>> names_;
  std::vector<std::unique_ptr<Description>> descriptors_;
  std::uint64_t next_inode_ = 1;
  std::int64_t clock_ = 0;
  std::uint64_t temporary_names_ = 0;
  std::optional<std::uint64_t> space_;
};

// Puts a disk in the real one's place while it lives.
class UsingDisk {
 public:
  explicit UsingDisk(Disk& replacement) { use_disk(&replacement); }
  ~UsingDisk() { use_disk(nullptr); }
  UsingDisk(const UsingDisk&) = delete;
  UsingDisk& operator=(const UsingDisk&) = delete;
};

}  // namespace admission
