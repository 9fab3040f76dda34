// The file layer's access to files: every open, read, write, rename and lock of the programs goes
// through these functions, which call the disk of disk.h, the one door to the system.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace admission {

// Why a file could not be opened, read or written: a system error, or one of this layer's refusals.
struct FileError {
  enum class Kind { None, System, SymbolicLink, NotRegular };
  Kind kind = Kind::None;
  int number = 0;  // the errno, for System

  static FileError system(int number) { return {Kind::System, number}; }
  explicit operator bool() const { return kind != Kind::None; }
  bool is_missing() const { return kind == Kind::System && number == ENOENT; }
  // A file that this layer would not open for what it is, rather than one the system refused.
  bool is_refusal() const { return kind == Kind::SymbolicLink || kind == Kind::NotRegular; }
  // "No space left on device", "is a symbolic link", "is not a regular file".
  std::string reason() const;
};

// Writes every byte, retrying after signals. A write that stores nothing counts as a full disk.
// `written`, when given, tells how many bytes got out, also when the rest did not.
FileError write_all(int fd, std::string_view bytes, std::size_t* written = nullptr);
// As write_all, at offset, leaving the file's position where it is.
FileError write_all_at(int fd, std::uint64_t offset, std::string_view bytes);
// Appends what fd holds to `bytes`, stopping once more than `limit` bytes have come, so that the
// caller can tell a file that is too large from one that fits.
FileError read_all(int fd, std::string& bytes, std::size_t limit);

// A file descriptor that is closed when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  int fd() const { return fd_; }
  int release();
  // Closes now; a failed close is a failed write for files written through this descriptor.
  FileError close();

 private:
  int fd_ = -1;
};

// What an open insists on beyond the system's own rules.
enum class OpenCheck {
  None,
  // The file must be a regular one under its own name: a directory gives EISDIR, a symbolic link
  // is refused. A FIFO is opened without waiting for a writer or reader, and the opened descriptor
  // is checked, so nothing can be swapped in between.
  RegularFileNoLink,
};

struct Opened {
  OpenFile file;
  FileError error;
};
Opened open_file(const char* name, int flags, OpenCheck check, mode_t mode = 0666);
// Creates name, failing with EEXIST when it exists already, even as a dangling symbolic link.
FileError create_new_file(const char* name, mode_t mode = 0666);
// A new file made from `name_template` ("student.XXXXXX", its X's replaced), opened for reading
// and writing with mode 0600; the name made is left in name_template.
Opened create_unique_file(std::string& name_template);
// Makes a rename or a removal in the folder of path durable; a folder that cannot be synced leaves
// it done all the same.
void sync_folder_of(const std::string& path);
// The whole of a small regular file; a file of more than `limit` bytes gives EFBIG. `status`,
// when given, receives what fstat says of the file that was read.
FileError read_small_file(const char* path, OpenCheck check, std::size_t limit, std::string& text,
                          struct stat* status = nullptr);

// Reads up to size bytes, retrying after signals; `got` is 0 at the end of the file.
FileError read_chunk(int fd, char* buffer, std::size_t size, std::size_t& got);
// As read_chunk, at offset, leaving the file's position where it is.
FileError read_at(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got);
// Which file an open descriptor is, to tell whether a name has come to stand for another.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileError identity_of(int fd, FileIdentity& identity);
// What fstat says of an open file.
FileError status_of(int fd, struct stat& status);
// What lstat says of a name: the link itself, not what it points to.
FileError status_of_name(const char* name, struct stat& status);
// The size of an open file.
FileError size_of(int fd, std::uint64_t& size);
// Whether the name still stands for the open file; false when it was replaced or removed.
bool names_file(const char* name, int fd);
// Whether anything stands under name.
bool name_exists(const char* name);
// Makes what was written to fd durable.
FileError sync_file(int fd);
// Asks the system to start writing a range to the disk; only a hint, which a later sync completes.
void start_writing_out(int fd, std::uint64_t offset, std::uint64_t length);
// Cuts or extends an open file to size bytes.
FileError truncate_file(int fd, std::uint64_t size);
// The position of an open file, and moving it by `delta` bytes from where it is.
FileError position_of(int fd, std::uint64_t& position);
FileError move_position(int fd, std::int64_t delta);
// Sets the permission bits of an open file.
FileError set_mode(int fd, mode_t mode);
FileError rename_file(const char* from, const char* to);
// Removes name; a name that is missing already is no error.
FileError remove_file(const char* name);
// Removes name only when it is a regular file of this user under its own name, not a link: a file
// that a program of ours can have left. Whether it was removed.
bool remove_own_regular_file(const char* name);
// The names in a folder, without "." and ".."; none when it cannot be read.
std::vector<std::string> names_in_folder(const char* folder);
// A temporary file in the folder that has no name, so that it goes when it is closed, however the
// program ends. Opened for reading and writing.
Opened open_anonymous_file(const char* folder);
// Gives a file opened by open_anonymous_file a name beside `beside` that carries the file's own
// inode number ("student.new-1234567"), set in `linked`, so that a copy a kill leaves under it is
// known for what it is; fails where the system cannot name such a file, or the name is taken.
FileError link_anonymous_file(int fd, const char* beside, std::string& linked);
// The names link_anonymous_file gave beside `beside` that are still there: regular files of this
// user's, with one name, which is their own inode number's. With `remove`, each is removed and
// only those removed are given. A file a person named so by hand is never one of them.
std::vector<std::string> left_links(const char* beside, bool remove);
// What stands under name when it is not a regular file, not following a symbolic link: "a folder",
// "a FIFO", "a symbolic link", "a socket" or "a device"; empty for a regular file or nothing.
std::string_view special_entry(const char* name);
// Copies length bytes of `from` at `offset` to `to` at `to_offset`, in the kernel where it can.
FileError copy_range(int from, std::uint64_t offset, std::uint64_t length, int to, std::uint64_t to_offset);

// When a file's contents last changed, as the system keeps it: seconds and nanoseconds since 1970.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend bool operator<(const FileTime& a, const FileTime& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanoseconds < b.nanoseconds);
  }
  friend bool operator>(const FileTime& a, const FileTime& b) { return b < a; }
};
FileError last_changed_of(int fd, FileTime& time);

// The exclusive lock on an open file (flock): taken at once or refused with EWOULDBLOCK, taken
// however long it takes, and given up. See lock_exclusive in shared_file.h for how long to wait.
FileError try_lock_exclusive(int fd);
FileError wait_for_lock_exclusive(int fd);
void unlock_file(int fd);

// The kernel's watch on the entries of the current folder (inotify), read without blocking.
Opened open_folder_watch(std::uint32_t events);
// Whether the current folder is on a file system whose files other machines or a user-space
// server may change unseen by this kernel: NFS, SMB and CIFS, FUSE, 9P, Ceph, AFS.
bool folder_changes_unseen();
// Has the kernel raise SIGIO in this thread when fd has something to read.
bool signal_when_readable(int fd);
// Whether fd is no open descriptor; and a closed one opened again on /dev/null with `flags`. The
// process's own descriptors, always the real ones, whatever disk is in use.
bool descriptor_closed(int fd);
void hold_with_null_device(int fd, int flags);
// The permission bits a file made now gets from a mode of 0666: what the umask leaves.
mode_t new_file_mode();
// Gives an open file an owner and group; a change that is not allowed is an error.
FileError set_owner(int fd, uid_t owner, gid_t group);
// A file opened for writing that has no name in the current folder, made with new_file_mode();
// EOPNOTSUPP where the file system cannot make one.
Opened open_unnamed_file();
// Removes name with one system call, as a signal handler may.
void remove_file_in_handler(const char* name);

}  // namespace admission
