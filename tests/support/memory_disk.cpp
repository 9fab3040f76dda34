// The disk in memory: the behaviour of Linux's calls on one folder of regular files.
#include "memory_disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace admission {

// Answers file calls from memory, with return values and errno in the manner of Linux. names_
// leads from a name to an Inode, which holds the bytes; opening adds a Description to
// descriptors_, with its own flags and position and a share in that Inode, so a file lives while a
// name or a descriptor holds it. Calls by name look only in names_. Calls by descriptor go through
// find(), and foreign descriptors are passed on to before_, except in linking and copying, which
// fail with EXDEV. Writes pass through store(), which keeps the space limit, and touch() stamps
// changes.
struct MemoryDisk::Inode {
  std::string bytes;
  mode_t mode = 0644;
  std::uint64_t number = 0;
  std::int64_t changed = 0;         // the contents' last change, on the disk's clock
  std::int64_t status_changed = 0;  // the contents', the name's or the mode's
  // Does not own what it points to: close() has to clear it before the Description is freed.
  const Description* lock_holder = nullptr;
};

// Made anew for each open, so two descriptors on one file move separately, and a lock taken
// through one is not held by the other.
struct MemoryDisk::Description {
  std::shared_ptr<Inode> inode;  // none for the folder
  int flags = 0;
  std::uint64_t position = 0;
};

namespace {

// Far above any descriptor the process has, so that the two never meet.
constexpr int first_descriptor = 1 << 24;

// Sets errno and gives the -1 that callers return directly; it widens unchanged to ssize_t and
// off_t.
int fail(int error) {
  errno = error;
  return -1;
}

// "./student" and "student" are one name; "." and any name ending in "/" are the folder.
std::string_view normal(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  return name;
}

// Expects a name already stripped by normal(): "./" arrives here empty, which is why an empty name
// counts as the folder.
bool is_folder(std::string_view name) { return name.empty() || name == "." || name.ends_with('/'); }

// The access mode is a small number under O_ACCMODE, not one bit per right, and O_RDONLY is 0 on
// Linux, so it is masked and compared. O_RDWR passes both tests.
bool readable(int flags) { return (flags & O_ACCMODE) != O_WRONLY; }
bool writable(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// A tick counts as one nanosecond: 1'500'000'000 becomes 1 second and 500'000'000 nanoseconds.
timespec time_of(std::int64_t tick) {
  return {static_cast<time_t>(tick / 1'000'000'000), static_cast<long>(tick % 1'000'000'000)};
}

}  // namespace

// Keeps what disk() gives at this moment; calls on descriptors that find() does not know are
// handed to it later.
MemoryDisk::MemoryDisk() : before_(disk()) {}

// Defined here because destroying descriptors_ needs the complete Description, which only this
// file has.
MemoryDisk::~MemoryDisk() = default;

// Only the names go. Open descriptors keep their inodes, and those bytes still count against the
// space limit.
void MemoryDisk::clear() { names_.clear(); }

void MemoryDisk::lay(const std::string& name, std::string_view bytes, mode_t mode) {
  std::shared_ptr<Inode> inode = make_inode(mode);
  inode->bytes.assign(bytes);
  // A name already in use gets a new inode, so descriptors opened earlier go on seeing the old
  // bytes. The space limit is not consulted here.
  names_[std::string(normal(name))] = std::move(inode);
}

std::optional<std::string> MemoryDisk::contents(const std::string& name) const {
  const auto found = names_.find(normal(name));
  if (found == names_.end()) return std::nullopt;
  return found->second->bytes;
}

// Nothing is copied: the view holds only until the file's bytes change or its inode is freed. Use
// contents() for a copy that lasts.
std::optional<std::string_view> MemoryDisk::view(const std::string& name) const {
  const auto found = names_.find(normal(name));
  if (found == names_.end()) return std::nullopt;
  return std::string_view(found->second->bytes);
}

std::vector<std::string> MemoryDisk::names() const {
  std::vector<std::string> all;
  for (const auto& entry : names_) all.push_back(entry.first);
  return all;
}

void MemoryDisk::limit_space(std::optional<std::uint64_t> bytes) { space_ = bytes; }

std::size_t MemoryDisk::open_descriptors() const {
  return static_cast<std::size_t>(
      std::count_if(descriptors_.begin(), descriptors_.end(),
                    [](const auto& description) { return description != nullptr; }));
}

// Gives null for a number below this disk's range, past the table or already closed, and the
// caller then treats the descriptor as foreign.
MemoryDisk::Description* MemoryDisk::find(int fd) {
  if (fd < first_descriptor) return nullptr;
  const auto slot = static_cast<std::size_t>(fd - first_descriptor);
  return slot < descriptors_.size() ? descriptors_[slot].get() : nullptr;
}

int MemoryDisk::add(std::shared_ptr<Inode> inode, int flags) {
  auto description = std::make_unique<Description>();
  description->inode = std::move(inode);
  description->flags = flags;
  // The lowest free slot is taken first, as Linux does with descriptor numbers. With slots 0 and 2
  // in use, the next file gets first_descriptor + 1.
  auto free_slot = std::find(descriptors_.begin(), descriptors_.end(), nullptr);
  // insert() may move the table, so the iterator has to be taken from its result.
  if (free_slot == descriptors_.end()) free_slot = descriptors_.insert(descriptors_.end(), nullptr);
  *free_slot = std::move(description);
  return first_descriptor + static_cast<int>(free_slot - descriptors_.begin());
}

std::shared_ptr<MemoryDisk::Inode> MemoryDisk::make_inode(mode_t mode) {
  auto inode = std::make_shared<Inode>();
  inode->mode = mode & 07777;
  inode->number = next_inode_++;
  touch(*inode, true);
  return inode;
}

// The clock steps on every call, so two changes never share a time, however quickly they follow
// each other. A change of contents moves both times; a change of name or mode moves only the
// second.
void MemoryDisk::touch(Inode& inode, bool contents) {
  ++clock_;
  if (contents) inode.changed = clock_;
  inode.status_changed = clock_;
}

// Writes as much as the space limit allows and returns that count, so a caller must expect a short
// write. ENOSPC comes only when not one byte fits.
ssize_t MemoryDisk::store(Inode& inode, std::uint64_t at, const char* bytes, std::size_t size) {
  std::size_t fits = size;
  // Overwriting bytes the file already has takes no space, so it works even on a full disk.
  if (space_ && at + size > inode.bytes.size()) {
    std::set<const Inode*> counted;
    std::uint64_t used = 0;
    // A file can be reached through a name and several descriptors at once; the set makes it count
    // once. Unlinked files that are still open count too.
    const auto count = [&](const Inode* file) {
      if (file != nullptr && counted.insert(file).second) used += file->bytes.size();
    };
    for (const auto& entry : names_) count(entry.second.get());
    for (const auto& description : descriptors_) {
      if (description) count(description->inode.get());
    }
    // Only bytes past the present end need room. Writing 5 bytes at 8 into a 10-byte file grows it
    // by 3; with a limit of 11 and no other file, room is 1, so 5 - (3 - 1) = 3 bytes are written
    // and the file ends at 11.
    const std::uint64_t growth = at + size - std::max<std::uint64_t>(inode.bytes.size(), at);
    // The limit can be set below what is already used; the comparison keeps the unsigned
    // subtraction from wrapping to a huge room.
    const std::uint64_t room = used >= *space_ ? 0 : *space_ - used;
    if (growth > room) fits = static_cast<std::size_t>(size - (growth - room));
    if (fits == 0) return fail(ENOSPC);
  }
  // If the write starts beyond the end, resize() fills the gap with zero bytes, as Linux shows a
  // hole.
  if (at + fits > inode.bytes.size()) inode.bytes.resize(static_cast<std::size_t>(at + fits));
  std::memcpy(inode.bytes.data() + at, bytes, fits);
  touch(inode, true);
  return static_cast<ssize_t>(fits);
}

int MemoryDisk::open(const char* name_text, int flags, mode_t mode) {
  const std::string_view name = normal(name_text);
  if (is_folder(name)) {
    if (writable(flags)) return fail(EISDIR);
    return add(nullptr, flags);
  }
  auto found = names_.find(name);
  if (found == names_.end()) {
    if ((flags & O_CREAT) == 0) return fail(ENOENT);
    // Acts as a fixed umask of 022: a requested 0666 is stored as 0644, whatever umask the process
    // has.
    found = names_.emplace(std::string(name), make_inode(mode & ~mode_t{022})).first;
  } else if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    return fail(EEXIST);
  }
  if ((flags & O_DIRECTORY) != 0) return fail(ENOTDIR);
  const std::shared_ptr<Inode>& inode = found->second;
  // An empty file is left alone, so truncating it does not move its times.
  if ((flags & O_TRUNC) != 0 && writable(flags) && !inode->bytes.empty()) {
    inode->bytes.clear();
    touch(*inode, true);
  }
  // The creation flags act once, at opening, and are dropped so that get_flags() does not report
  // them.
  return add(inode, flags & ~(O_CREAT | O_EXCL | O_TRUNC));
}

int MemoryDisk::close(int fd) {
  Description* description = find(fd);
  if (description == nullptr) return before_.close(fd);
  // Closing releases the lock, as on Linux. It must come before the reset below, or lock_holder
  // would point to freed memory.
  if (description->inode && description->inode->lock_holder == description)
    description->inode->lock_holder = nullptr;
  descriptors_[static_cast<std::size_t>(fd - first_descriptor)].reset();
  return 0;
}

ssize_t MemoryDisk::read(int fd, void* buffer, std::size_t size) {
  Description* description = find(fd);
  if (description == nullptr) return before_.read(fd, buffer, size);
  // pread() makes all the checks and leaves the position alone, so it is moved here, and only by
  // what was really read.
  const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(description->position));
  if (got > 0) description->position += static_cast<std::uint64_t>(got);
  return got;
}

ssize_t MemoryDisk::write(int fd, const void* bytes, std::size_t size) {
  Description* description = find(fd);
  if (description == nullptr) return before_.write(fd, bytes, size);
  if (!description->inode) return fail(EISDIR);
  if (!writable(description->flags)) return fail(EBADF);
  // Each appending write starts at the present end, even if another descriptor has lengthened the
  // file or lseek() has moved the position.
  if ((description->flags & O_APPEND) != 0) description->position = description->inode->bytes.size();
  const ssize_t put =
      store(*description->inode, description->position, static_cast<const char*>(bytes), size);
  if (put > 0) description->position += static_cast<std::uint64_t>(put);
  return put;
}

ssize_t MemoryDisk::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  Description* description = find(fd);
  if (description == nullptr) return before_.pread(fd, buffer, size, offset);
  if (!description->inode) return fail(EISDIR);
  if (!readable(description->flags)) return fail(EBADF);
  if (offset < 0) return fail(EINVAL);
  const std::string& bytes = description->inode->bytes;
  const auto at = static_cast<std::uint64_t>(offset);
  if (at >= bytes.size()) return 0;
  // Asking for 5 bytes at offset 8 of a 10-byte file gives 2; the next read, at 10, returns 0 for
  // the end of the file.
  const std::size_t count = std::min<std::size_t>(size, bytes.size() - static_cast<std::size_t>(at));
  std::memcpy(buffer, bytes.data() + at, count);
  return static_cast<ssize_t>(count);
}

ssize_t MemoryDisk::pwrite(int fd, const void* bytes, std::size_t size, off_t offset) {
  Description* description = find(fd);
  if (description == nullptr) return before_.pwrite(fd, bytes, size, offset);
  if (!description->inode) return fail(EISDIR);
  if (!writable(description->flags)) return fail(EBADF);
  if (offset < 0) return fail(EINVAL);
  // As on Linux, a file opened for appending takes every write at its end.
  const std::uint64_t at = (description->flags & O_APPEND) != 0 ? description->inode->bytes.size()
                                                                : static_cast<std::uint64_t>(offset);
  return store(*description->inode, at, static_cast<const char*>(bytes), size);
}

off_t MemoryDisk::lseek(int fd, off_t offset, int whence) {
  Description* description = find(fd);
  if (description == nullptr) return before_.lseek(fd, offset, whence);
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(description->position);
  if (whence == SEEK_END)
    base = description->inode ? static_cast<off_t>(description->inode->bytes.size()) : 0;
  // Only a negative result is refused. A position past the end is allowed and does not lengthen
  // the file until something is written there.
  if (base + offset < 0) return fail(EINVAL);
  description->position = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

namespace {

void fill_status(struct stat& status, mode_t type, mode_t mode, std::uint64_t number, std::uint64_t size,
                 std::int64_t changed, std::int64_t status_changed) {
  status = {};
  status.st_dev = 0x4d454d;  // "MEM"
  status.st_ino = number;
  status.st_mode = type | mode;
  status.st_nlink = 1;
  status.st_uid = geteuid();
  status.st_gid = getegid();
  status.st_size = static_cast<off_t>(size);
  status.st_blksize = 4096;
  // Counted in units of 512 bytes, rounded up: 512 bytes take 1 block and 513 take 2.
  status.st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
  status.st_mtim = time_of(changed);
  status.st_ctim = time_of(status_changed);
  // Reads are not recorded, so the access time simply repeats the time of the last change.
  status.st_atim = status.st_mtim;
}

}  // namespace

int MemoryDisk::fstat(int fd, struct stat* status) {
  Description* description = find(fd);
  if (description == nullptr) return before_.fstat(fd, status);
  if (!description->inode) {
    fill_status(*status, S_IFDIR, 0755, 0, 4096, 0, 0);
    return 0;
  }
  const Inode& inode = *description->inode;
  fill_status(*status, S_IFREG, inode.mode, inode.number, inode.bytes.size(), inode.changed,
              inode.status_changed);
  return 0;
}

int MemoryDisk::lstat(const char* name_text, struct stat* status) {
  const std::string_view name = normal(name_text);
  if (is_folder(name)) {
    fill_status(*status, S_IFDIR, 0755, 0, 4096, 0, 0);
    return 0;
  }
  const auto found = names_.find(name);
  if (found == names_.end()) return fail(ENOENT);
  const Inode& inode = *found->second;
  fill_status(*status, S_IFREG, inode.mode, inode.number, inode.bytes.size(), inode.changed,
              inode.status_changed);
  return 0;
}

int MemoryDisk::access(const char* name_text, int /*how*/) {
  const std::string_view name = normal(name_text);
  // Existence alone decides. The mode bits are stored and reported, but neither this call nor
  // open() refuses on account of them.
  return is_folder(name) || names_.contains(name) ? 0 : fail(ENOENT);
}

int MemoryDisk::ftruncate(int fd, off_t size) {
  Description* description = find(fd);
  if (description == nullptr) return before_.ftruncate(fd, size);
  if (!description->inode || !writable(description->flags) || size < 0) return fail(EINVAL);
  Inode& inode = *description->inode;
  if (static_cast<std::uint64_t>(size) > inode.bytes.size()) {
    // Growth is written as zeros through store(), so that it counts against the space limit like
    // any other write.
    const std::string zeros(static_cast<std::size_t>(size) - inode.bytes.size(), '\0');
    return store(inode, inode.bytes.size(), zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size())
               ? 0
               : fail(ENOSPC);
  }
  inode.bytes.resize(static_cast<std::size_t>(size));
  touch(inode, true);
  return 0;
}

int MemoryDisk::fsync(int fd) { return find(fd) != nullptr ? 0 : before_.fsync(fd); }

void MemoryDisk::sync_file_range(int fd, off_t offset, off_t length) {
  if (find(fd) == nullptr) before_.sync_file_range(fd, offset, length);
}

int MemoryDisk::fchmod(int fd, mode_t mode) {
  Description* description = find(fd);
  if (description == nullptr) return before_.fchmod(fd, mode);
  if (!description->inode) return 0;
  description->inode->mode = mode & 07777;
  touch(*description->inode, false);
  return 0;
}

// Files in memory have no owners: a change of owner is taken and changes nothing.
int MemoryDisk::fchown(int fd, uid_t owner, gid_t group) {
  if (find(fd) == nullptr) return before_.fchown(fd, owner, group);
  return 0;
}

int MemoryDisk::rename(const char* from_text, const char* to_text) {
  const std::string_view from = normal(from_text);
  const std::string_view to = normal(to_text);
  const auto found = names_.find(from);
  if (found == names_.end()) return fail(ENOENT);
  if (is_folder(to)) return fail(EISDIR);
  // Renaming a file to its own name succeeds and, unlike a real move, leaves its times unchanged.
  if (from == to) return 0;
  // This share keeps the inode alive once erase() drops the one in names_. A file already under
  // the new name loses that name but stays readable through its open descriptors.
  std::shared_ptr<Inode> inode = found->second;
  names_.erase(found);
  touch(*inode, false);
  names_[std::string(to)] = std::move(inode);
  return 0;
}

int MemoryDisk::unlink(const char* name_text) {
  const std::string_view name = normal(name_text);
  if (is_folder(name)) return fail(EISDIR);
  const auto found = names_.find(name);
  if (found == names_.end()) return fail(ENOENT);
  touch(*found->second, false);
  names_.erase(found);
  return 0;
}

// One folder holds every file.
std::vector<std::string> MemoryDisk::list_folder(const char* folder) {
  if (!is_folder(normal(folder))) return {};
  return names();
}

// One process holds every descriptor: a lock held through another descriptor is held for good.
int MemoryDisk::flock(int fd, int operation) {
  Description* description = find(fd);
  if (description == nullptr) return before_.flock(fd, operation);
  if (!description->inode) return 0;
  Inode& inode = *description->inode;
  if ((operation & LOCK_UN) != 0) {
    if (inode.lock_holder == description) inode.lock_holder = nullptr;
    return 0;
  }
  // Shared and exclusive requests are treated alike: one holder shuts out the others, while the
  // holder itself may ask again. A blocking request gets EDEADLK instead of waiting.
  if (inode.lock_holder != nullptr && inode.lock_holder != description) {
    return fail((operation & LOCK_NB) != 0 ? EWOULDBLOCK : EDEADLK);
  }
  inode.lock_holder = description;
  return 0;
}

int MemoryDisk::get_flags(int fd) {
  Description* description = find(fd);
  return description == nullptr ? before_.get_flags(fd) : description->flags;
}

int MemoryDisk::set_flags(int fd, int flags) {
  Description* description = find(fd);
  if (description == nullptr) return before_.set_flags(fd, flags);
  // As with F_SETFL on Linux, other bits passed in are ignored: setting 0 on a file opened O_RDWR
  // | O_APPEND ends appending but leaves it readable and writable.
  constexpr int changeable = O_APPEND | O_NONBLOCK | O_ASYNC;
  description->flags = (description->flags & ~changeable) | (flags & changeable);
  return 0;
}

int MemoryDisk::mkostemp(char* name_template, int flags) {
  const std::size_t length = std::strlen(name_template);
  constexpr std::string_view xs = "XXXXXX";
  if (length < xs.size() || std::string_view(name_template + length - xs.size()) != xs) return fail(EINVAL);
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    // The counter is written in base 36, last character first: 0 gives "aaaaaa" and 37 gives
    // "aaaabb". Names therefore come in the same order on every run from the same start.
    std::uint64_t n = temporary_names_++;
    for (std::size_t k = 0; k < xs.size(); ++k) {
      name_template[length - 1 - k] = letters[n % (sizeof letters - 1)];
      n /= sizeof letters - 1;
    }
    const int fd = open(name_template, O_RDWR | O_CREAT | O_EXCL | flags, 0600);
    // O_EXCL turns a taken name into EEXIST, and the next number overwrites the same six
    // characters. Any other error goes back to the caller.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

// The file has no name, so its descriptor is its only owner: unless link_open_file() names it
// first, closing discards the bytes.
int MemoryDisk::open_unnamed(const char* /*folder*/, int flags, mode_t mode) {
  return add(make_inode(mode), flags & ~(O_CREAT | O_EXCL | O_TRUNC));
}

int MemoryDisk::link_open_file(int fd, const char* name_text) {
  Description* description = find(fd);
  if (description == nullptr) return fail(EXDEV);
  if (!description->inode) return fail(EPERM);
  const std::string_view name = normal(name_text);
  // An existing file is never replaced here; a caller that wants that has to link under another
  // name and then rename().
  if (names_.contains(name)) return fail(EEXIST);
  touch(*description->inode, false);
  // The name shares the open inode, so later writes through the descriptor appear under it too.
  names_[std::string(name)] = description->inode;
  return 0;
}

ssize_t MemoryDisk::copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset,
                                    std::size_t size) {
  // Between this disk and another, the bytes go through the program, as across file systems.
  if (find(from) == nullptr || find(to) == nullptr) return fail(EXDEV);
  std::string bytes(size, '\0');
  const ssize_t got = pread(from, bytes.data(), size, *from_offset);
  if (got <= 0) return got;
  const ssize_t put = pwrite(to, bytes.data(), static_cast<std::size_t>(got), *to_offset);
  // Both offsets move by what was written, not by what was read, so after a short write the next
  // call resumes at the first byte not yet copied. The descriptors' own positions stay put.
  if (put > 0) {
    *from_offset += put;
    *to_offset += put;
  }
  return put;
}

// ENOSYS is how Linux reports a call that does not exist, so a caller sees watching as
// unsupported.
int MemoryDisk::watch_folder(std::uint32_t /*events*/) { return fail(ENOSYS); }

bool MemoryDisk::folder_changes_unseen() { return false; }

bool MemoryDisk::signal_when_readable(int /*fd*/) { return false; }

}  // namespace admission
