// The file layer's access to files: the checks and retries around the calls of the disk (disk.h).
#include "records/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "records/disk.h"

namespace admission {
namespace {

// read(2), retried after signals; 0 at the end of the file.
ssize_t read_some(int fd, void* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = disk().read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The opened descriptor's kind, for the checked opens.
FileError check_kind(int fd) {
  struct stat status {};
  if (disk().fstat(fd, &status) != 0) return FileError::system(errno);
  // A folder is reported as the system error EISDIR, so is_refusal() is false for it; the other
  // kinds that are not regular files become NotRegular, for which it is true.
  if (S_ISDIR(status.st_mode)) return FileError::system(EISDIR);
  if (!S_ISREG(status.st_mode)) return {FileError::Kind::NotRegular, 0};
  return {};
}

// Works only for calls that return 0 on success. The call is made while the argument is evaluated,
// so errno is read right after it, with nothing in between that could change it.
FileError result_of(int returned) { return returned == 0 ? FileError{} : FileError::system(errno); }

}  // namespace

std::string FileError::reason() const {
  switch (kind) {
    case Kind::None: return "no error";
    case Kind::System: return std::strerror(number);
    case Kind::SymbolicLink: return "is a symbolic link";
    case Kind::NotRegular: return "is not a regular file";
  }
  return "unknown error";
}

// A short write is continued, not taken for a failure: of 10 bytes, if the first call takes 6, the
// next one starts at byte 6 with the 4 that are left. Empty input makes no call and succeeds.
FileError write_all(int fd, std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  FileError error;
  while (done < bytes.size()) {
    ssize_t put = disk().write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A call that returns 0 sets no errno, so ENOSPC stands in for it; going round again instead
      // could loop without end.
      error = FileError::system(put < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  if (written != nullptr) *written = done;
  return error;
}

// `taken` counts only this call's bytes, not what `bytes` held before. Reading goes on at exactly
// `limit`, since only one more read can tell a file that fits from a longer one: with a limit of
// 100, a 100-byte file ends on a read of 0, and a 5000-byte file stops after its first read with
// all 5000 appended. After an error, the bytes that came before it stay appended.
FileError read_all(int fd, std::string& bytes, std::size_t limit) {
  char buffer[16 * 1024];
  std::size_t taken = 0;
  while (taken <= limit) {
    ssize_t got = read_some(fd, buffer, sizeof buffer);
    if (got < 0) return FileError::system(errno);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    taken += static_cast<std::size_t>(got);
  }
  return {};
}

OpenFile::~OpenFile() { static_cast<void>(close()); }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  // Without this test, assigning a file to itself would close its descriptor and leave -1. The
  // result of closing the old descriptor is dropped here, as in the destructor, so a writer that
  // must know of a failed close calls close() first.
  if (this != &other) {
    static_cast<void>(close());
    fd_ = other.release();
  }
  return *this;
}

// Hands the descriptor over: the caller must close it from now on, and this object's close() and
// destructor then do nothing.
int OpenFile::release() { return std::exchange(fd_, -1); }

FileError OpenFile::close() {
  if (fd_ < 0) return {};
  // fd_ is -1 before the close is tried, so that even after a failed close neither a second call
  // nor the destructor closes a number that may by then belong to another file.
  int fd = release();
  // After EINTR the descriptor is gone on Linux: it is never closed twice.
  if (disk().close(fd) != 0 && errno != EINTR) return FileError::system(errno);
  return {};
}

Opened open_file(const char* name, int flags, OpenCheck check, mode_t mode) {
  flags |= O_CLOEXEC | O_NOCTTY;
  // With O_NOFOLLOW a symbolic link as the last part of the name makes the open fail with ELOOP,
  // and with O_NONBLOCK a FIFO opened for writing without a reader fails with ENXIO; both are
  // turned into this layer's refusals below.
  if (check != OpenCheck::None) flags |= O_NONBLOCK | O_NOFOLLOW;
  int fd;
  do {
    fd = disk().open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  Opened opened;
  if (fd < 0) {
    if (errno == ELOOP && check != OpenCheck::None) {
      opened.error = {FileError::Kind::SymbolicLink, 0};
    } else if (errno == ENXIO && check != OpenCheck::None) {
      opened.error = {FileError::Kind::NotRegular, 0};  // a FIFO without a reader, a device
    } else {
      opened.error = FileError::system(errno);
    }
    return opened;
  }
  // Owned from here on, so each return below either hands the descriptor to the caller or closes
  // it.
  opened.file = OpenFile(fd);
  if (check == OpenCheck::None) return opened;
  if ((opened.error = check_kind(fd))) {
    // Closes the descriptor at once, so that an Opened with an error never carries an open file.
    opened.file = OpenFile();
    return opened;
  }
  // A regular file never blocks; its descriptor behaves as if opened without O_NONBLOCK.
  disk().set_flags(fd, disk().get_flags(fd) & ~O_NONBLOCK);
  return opened;
}

FileError create_new_file(const char* name, mode_t mode) {
  // O_EXCL makes the test for the name and the creation one step and refuses whatever already
  // stands there, so no further check of the kind is needed.
  Opened created = open_file(name, O_WRONLY | O_CREAT | O_EXCL, OpenCheck::None, mode);
  if (created.error) return created.error;
  return created.file.close();
}

FileError read_small_file(const char* path, OpenCheck check, std::size_t limit, std::string& text,
                          struct stat* status) {
  Opened opened = open_file(path, O_RDONLY, check);
  if (opened.error) return opened.error;
  // Taken from the descriptor that is read next, not from the name, so it describes the same file
  // even if the name is replaced meanwhile.
  if (status != nullptr && disk().fstat(opened.file.fd(), status) != 0) return FileError::system(errno);
  // Cleared only once the file is open: when the open fails, `text` keeps what it held. It must be
  // empty before read_all, which appends, or the size test below would count old text too.
  text.clear();
  if (FileError error = read_all(opened.file.fd(), text, limit)) return error;
  if (text.size() > limit) return FileError::system(EFBIG);
  return {};
}

FileError read_chunk(int fd, char* buffer, std::size_t size, std::size_t& got) {
  const ssize_t count = read_some(fd, buffer, size);
  // `got` is 0 both at the end of the file and after a failure; only the returned error tells them
  // apart.
  got = count > 0 ? static_cast<std::size_t>(count) : 0;
  return count < 0 ? FileError::system(errno) : FileError{};
}

FileError read_at(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
  ssize_t count;
  do {
    count = disk().pread(fd, buffer, size, static_cast<off_t>(offset));
  } while (count < 0 && errno == EINTR);
  got = count > 0 ? static_cast<std::size_t>(count) : 0;
  return count < 0 ? FileError::system(errno) : FileError{};
}

FileError identity_of(int fd, FileIdentity& identity) {
  struct stat status {};
  if (disk().fstat(fd, &status) != 0) return FileError::system(errno);
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  return {};
}

FileError size_of(int fd, std::uint64_t& size) {
  struct stat status {};
  if (disk().fstat(fd, &status) != 0) return FileError::system(errno);
  size = static_cast<std::uint64_t>(status.st_size);
  return {};
}

FileError sync_file(int fd) { return disk().fsync(fd) == 0 ? FileError{} : FileError::system(errno); }

Opened open_anonymous_file(const char* folder) {
  Opened opened;
  int fd = disk().open_unnamed(folder, O_RDWR | O_CLOEXEC, 0600);
  // With these errors a named file in the same folder would be expected to fail as well, so the
  // first error is reported as it is.
  if (fd < 0 && errno != EACCES && errno != ENOSPC && errno != EDQUOT && errno != EROFS) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = std::string(folder) + "/.admission-XXXXXX";
    // mkostemp writes the chosen letters over the X's in `name`, which the unlink then uses. The
    // unlinked file lives on until its descriptor is closed.
    fd = disk().mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) disk().unlink(name.c_str());
  }
  if (fd < 0) {
    opened.error = FileError::system(errno);
  } else {
    opened.file = OpenFile(fd);
  }
  return opened;
}

namespace {

// Shared by link_anonymous_file, which builds names with it, and left_links, which looks for them:
// copies left under another mark would no longer be found.
constexpr std::string_view left_link_mark = ".new-";

}  // namespace
mode_t new_file_mode() {
  // The mask can only be read by setting it, so the second call puts it back at once. A umask of
  // 022 gives 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

FileError set_owner(int fd, uid_t owner, gid_t group) { return result_of(disk().fchown(fd, owner, group)); }

Opened open_unnamed_file() {
  Opened opened;
  int fd;
  do {
    fd = disk().open_unnamed(".", O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Kernels and file systems without O_TMPFILE may answer EISDIR or EINVAL; callers get the one
    // code EOPNOTSUPP to test for.
    opened.error = FileError::system(errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno);
  } else {
    opened.file = OpenFile(fd);
  }
  return opened;
}

FileError link_anonymous_file(int fd, const char* beside, std::string& linked) {
  struct stat status {};
  if (disk().fstat(fd, &status) != 0) return FileError::system(errno);
  // Set before the link is tried, so `linked` holds the intended name even when the link fails.
  linked = std::string(beside) + std::string(left_link_mark) + std::to_string(status.st_ino);
  if (disk().link_open_file(fd, linked.c_str()) != 0) return FileError::system(errno);
  return {};
}

std::vector<std::string> left_links(const char* beside, bool remove) {
  std::vector<std::string> found;
  const std::string prefix = std::string(beside) + std::string(left_link_mark);
  // For "data/student" the folder is "data/" and the start "student.new-"; without a slash the
  // folder is "." and the paths given back are bare names.
  const std::string::size_type slash = prefix.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  const std::string start = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  for (const std::string& name : disk().list_folder(folder.c_str())) {
    // A name that ends right after the mark has no number; passing it over here also keeps
    // number.front() below from reading an empty view.
    if (!name.starts_with(start) || name.size() == start.size()) continue;
    const std::string_view number = std::string_view(name).substr(start.size());
    std::uint64_t inode = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), inode);
    // Only the exact spelling that std::to_string gives is accepted: "12x", "012" and a number too
    // large for 64 bits are all passed over.
    if (error != std::errc{} || end != number.data() + number.size() || number.front() == '0') continue;
    const std::string path = slash == std::string::npos ? name : folder + name;
    struct stat status {};
    // lstat does not follow links, so a symbolic link fails the regular file test. A file that has
    // a second name has a link count of 2 and is left alone.
    if (disk().lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
        status.st_nlink != 1 || static_cast<std::uint64_t>(status.st_ino) != inode) {
      continue;
    }
    if (remove && disk().unlink(path.c_str()) != 0) continue;
    found.push_back(path);
  }
  // One sync after the loop covers all the removals, which are in the same folder.
  if (remove && !found.empty()) sync_folder_of(prefix);
  return found;
}

std::string_view special_entry(const char* name) {
  struct stat status {};
  // A name that cannot be looked at gives the same empty answer as a regular file.
  if (disk().lstat(name, &status) != 0) return {};
  if (S_ISLNK(status.st_mode)) return "a symbolic link";
  if (S_ISDIR(status.st_mode)) return "a folder";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
  return {};
}

FileError copy_range(int from, std::uint64_t offset, std::uint64_t length, int to, std::uint64_t to_offset) {
  auto in = static_cast<off_t>(offset);
  auto out = static_cast<off_t>(to_offset);
  std::uint64_t left = length;
  bool in_kernel = true;
  std::unique_ptr<char[]> buffer;
  constexpr std::size_t buffer_size = std::size_t{1} << 20;
  while (left > 0) {
    // At most 1 GiB is asked for at a time; the loop goes on until nothing is left.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{1} << 30));
    if (in_kernel) {
      // The call moves `in` and `out` forward by what it copied, so a partial copy goes on from
      // the right place in both files.
      const ssize_t done = disk().copy_file_range(from, &in, to, &out, want);
      if (done < 0 && errno == EINTR) continue;
      // Where the kernel cannot copy between these two files, the bytes go through this process.
      if (done < 0 && left == length &&
          (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
        in_kernel = false;
        continue;
      }
      if (done < 0) return FileError::system(errno);
      if (done == 0) return FileError::system(ENODATA);  // the source is shorter than length
      left -= static_cast<std::uint64_t>(done);
      continue;
    }
    // Taken without throwing: a copy into the register may be half done, and must end as a failure
    // that the caller takes back, not as an exception.
    if (!buffer) buffer.reset(new (std::nothrow) char[buffer_size]);
    if (!buffer) return FileError::system(ENOMEM);
    const ssize_t got = disk().pread(from, buffer.get(), std::min(want, buffer_size), in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FileError::system(errno);
    if (got == 0) return FileError::system(ENODATA);
    std::size_t put = 0;
    // `out` moves with each write, but `in` only once the whole piece is out. For 2.5 MiB with
    // full reads, the pieces are 1, 1 and 0.5 MiB.
    while (put < static_cast<std::size_t>(got)) {
      const ssize_t done = disk().pwrite(to, buffer.get() + put, static_cast<std::size_t>(got) - put, out);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return FileError::system(done < 0 ? errno : ENOSPC);
      put += static_cast<std::size_t>(done);
      out += done;
    }
    in += got;
    left -= static_cast<std::uint64_t>(got);
  }
  return {};
}

FileError write_all_at(int fd, std::uint64_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put =
        disk().pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // The caller learns that the write failed but not how much went in, so the range must be taken
    // as partly written.
    if (put <= 0) return FileError::system(put < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(put);
  }
  return {};
}

Opened create_unique_file(std::string& name_template) {
  Opened opened;
  // mkostemp changes the string's own characters in place; the template must end in six X's.
  const int fd = disk().mkostemp(name_template.data(), O_CLOEXEC);
  if (fd < 0) {
    opened.error = FileError::system(errno);
  } else {
    opened.file = OpenFile(fd);
  }
  return opened;
}

void sync_folder_of(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  // The slash is kept, so that a path such as "/student" gives the folder "/" and not an empty
  // name.
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = disk().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  disk().fsync(fd);
  disk().close(fd);
}

FileError status_of(int fd, struct stat& status) { return result_of(disk().fstat(fd, &status)); }

FileError status_of_name(const char* name, struct stat& status) {
  return result_of(disk().lstat(name, &status));
}

bool names_file(const char* name, int fd) {
  struct stat open {};
  struct stat named {};
  // Inode numbers are unique only within one device, so both are compared. A symbolic link put
  // under the name counts as another file, even when it points to the open one.
  return disk().fstat(fd, &open) == 0 && disk().lstat(name, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

bool name_exists(const char* name) { return disk().access(name, F_OK) == 0; }

void start_writing_out(int fd, std::uint64_t offset, std::uint64_t length) {
  disk().sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
}

FileError truncate_file(int fd, std::uint64_t size) {
  return result_of(disk().ftruncate(fd, static_cast<off_t>(size)));
}

FileError position_of(int fd, std::uint64_t& position) {
  // Moving by 0 from the current place changes nothing and returns the position.
  const off_t at = disk().lseek(fd, 0, SEEK_CUR);
  if (at < 0) return FileError::system(errno);
  position = static_cast<std::uint64_t>(at);
  return {};
}

FileError move_position(int fd, std::int64_t delta) {
  return disk().lseek(fd, static_cast<off_t>(delta), SEEK_CUR) < 0 ? FileError::system(errno) : FileError{};
}

FileError set_mode(int fd, mode_t mode) { return result_of(disk().fchmod(fd, mode)); }

FileError rename_file(const char* from, const char* to) { return result_of(disk().rename(from, to)); }

FileError remove_file(const char* name) {
  if (disk().unlink(name) != 0 && errno != ENOENT) return FileError::system(errno);
  return {};
}

bool remove_own_regular_file(const char* name) {
  struct stat status {};
  if (disk().lstat(name, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid())
    return false;
  return disk().unlink(name) == 0;
}

std::vector<std::string> names_in_folder(const char* folder) { return disk().list_folder(folder); }

FileError last_changed_of(int fd, FileTime& time) {
  struct stat status {};
  if (disk().fstat(fd, &status) != 0) return FileError::system(errno);
  // The modification time, not the status change time, so a change of permissions or owner does
  // not count.
  time = {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  return {};
}

// A flock belongs to the open file, not to the process: a second open of the same file in this
// process is refused as well.
FileError try_lock_exclusive(int fd) { return result_of(disk().flock(fd, LOCK_EX | LOCK_NB)); }

FileError wait_for_lock_exclusive(int fd) {
  while (disk().flock(fd, LOCK_EX) != 0) {
    // A signal handler that runs during the wait does not end it: the lock is asked for again.
    if (errno != EINTR) return FileError::system(errno);
  }
  return {};
}

void unlock_file(int fd) { disk().flock(fd, LOCK_UN); }

Opened open_folder_watch(std::uint32_t events) {
  Opened opened;
  const int fd = disk().watch_folder(events);
  if (fd < 0) {
    // EntryWatch takes an error here as a sign to compare identities instead.
    opened.error = FileError::system(errno);
  } else {
    opened.file = OpenFile(fd);
  }
  return opened;
}

bool folder_changes_unseen() { return disk().folder_changes_unseen(); }

// When this is false, EntryWatch reads its events at each ask instead of waiting for the signal.
bool signal_when_readable(int fd) { return disk().signal_when_readable(fd); }

void remove_file_in_handler(const char* name) { disk().unlink(name); }

}  // namespace admission
