// A file that several programs append to at once: writes under the file's lock, and the journal that
// lets a bulk append cut short by a kill or a crash be undone before the file is written again.
#include "records/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <thread>

#include "records/replace_file.h"

namespace admission {
namespace {

constexpr std::string_view journal_heading = "admission append journal\n";
constexpr std::size_t journal_limit = 512;

// Where a bulk append started, and into which file.
struct Journal {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;    // the file's size before the append
  std::uint64_t length = 0;  // the bytes the append adds
};

std::string journal_text(const Journal& journal) {
  std::string text(journal_heading);
  const auto line = [&text](std::string_view key, std::uint64_t value) {
    text.append(key).append(" ").append(std::to_string(value)).append("\n");
  };
  line("device", journal.device);
  line("inode", journal.inode);
  line("size", journal.size);
  line("length", journal.length);
  return text;
}

// The value of one "key N" line, taken off the front of text.
bool take_line(std::string_view& text, std::string_view key, std::uint64_t& value) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != ' ') return false;
  text.remove_prefix(key.size() + 1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data() + text.size() || *end != '\n') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

std::optional<Journal> parse_journal(std::string_view text) {
  if (!text.starts_with(journal_heading)) return std::nullopt;
  text.remove_prefix(journal_heading.size());
  Journal journal;
  if (!take_line(text, "device", journal.device) || !take_line(text, "inode", journal.inode) ||
      !take_line(text, "size", journal.size) || !take_line(text, "length", journal.length) || !text.empty()) {
    return std::nullopt;
  }
  return journal;
}

enum class JournalFound { None, Ours, Damaged, Unreadable, Untrusted };

// The journal of name. It is acted on only when its owner may write the file itself (the file's
// owner, root, or this user) and no one else may change it: one that another user planted is
// not trusted, and leaves the file alone.
JournalFound read_journal(const std::string& journal_name, int fd, Journal& journal,
                          JournalFinding& finding) {
  Opened opened = open_file(journal_name.c_str(), O_RDONLY, OpenCheck::RegularFileNoLink);
  if (opened.error.is_missing()) return JournalFound::None;
  struct stat named {};
  if (!status_of_name(journal_name.c_str(), named)) finding.owner = named.st_uid;
  if (opened.error) {
    finding.error = opened.error;
    return JournalFound::Unreadable;
  }
  struct stat status {};
  struct stat file {};
  if (FileError error = status_of(opened.file.fd(), status)) {
    finding.error = error;
    return JournalFound::Unreadable;
  }
  finding.owner = status.st_uid;
  if (status_of(fd, file) ||
      (status.st_uid != geteuid() && status.st_uid != file.st_uid && status.st_uid != 0) ||
      (status.st_mode & 022) != 0) {
    return JournalFound::Untrusted;
  }
  std::string text;
  if (FileError error = read_all(opened.file.fd(), text, journal_limit)) {
    finding.error = error;
    return JournalFound::Unreadable;
  }
  const std::optional<Journal> parsed = parse_journal(text);
  if (!parsed) return JournalFound::Damaged;
  journal = *parsed;
  return JournalFound::Ours;
}

// The journal's mode and group: readable by every class of user that may write the file, so that
// whoever appends to it next can resolve the journal, and writable by its owner alone.
void share_journal_as(int journal_fd, int fd) {
  struct stat file {};
  if (status_of(fd, file)) return;
  mode_t mode = 0600;
  if ((file.st_mode & S_IWGRP) != 0) mode |= S_IRGRP;
  if ((file.st_mode & S_IWOTH) != 0) mode |= S_IROTH;
  static_cast<void>(set_owner(journal_fd, static_cast<uid_t>(-1), file.st_gid));
  static_cast<void>(set_mode(journal_fd, mode));
}

// Writes the journal as a new file and makes it durable. It is not written beside and renamed,
// so that a kill leaves no temporary file: one cut short is damaged, and a damaged journal tells
// of no append, since the append starts only once the journal is whole.
FileError write_journal(const std::string& journal_name, const Journal& journal, int fd) {
  const std::string text = journal_text(journal);  // before the file exists: it may take memory
  Opened opened = open_file(journal_name.c_str(), O_WRONLY | O_CREAT | O_EXCL, OpenCheck::None, 0600);
  if (opened.error) return opened.error;
  share_journal_as(opened.file.fd(), fd);
  FileError error = write_all(opened.file.fd(), text);
  if (!error) error = sync_file(opened.file.fd());
  const FileError closed = opened.file.close();
  if (!error) error = closed;
  if (error) {
    static_cast<void>(remove_file(journal_name.c_str()));
    return error;
  }
  sync_folder_of(journal_name);
  return {};
}

FileError remove_journal(const std::string& journal_name) {
  if (FileError error = remove_file(journal_name.c_str())) return error;
  sync_folder_of(journal_name);
  return {};
}

FileError cut_back(int fd, std::uint64_t size) {
  if (FileError error = truncate_file(fd, size)) return error;
  return sync_file(fd);
}

// Copies length bytes of source to the end of fd in pieces, each sent on to the disk while the
// next is copied, so that the final sync waits for little more than the last piece.
FileError copy_and_sync(int source, std::uint64_t length, int fd, std::uint64_t at) {
  constexpr std::uint64_t piece = std::uint64_t{8} << 20;
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t size = std::min(piece, length - done);
    if (FileError error = copy_range(source, done, size, fd, at + done)) return error;
    // Only a hint: where it cannot be given, the sync below writes everything.
    start_writing_out(fd, at + done, size);
    done += size;
  }
  return sync_file(fd);
}

}  // namespace

std::string append_journal_of(const char* name) { return std::string(name) + ".appending"; }

FileError lock_exclusive(int fd, const LockWaits& waits) {
  constexpr std::chrono::milliseconds pause{1};
  const auto patience = waits.patience / pause;
  const auto longest = waits.longest / pause;
  for (std::int64_t tries = 0;; ++tries) {
    const FileError error = try_lock_exclusive(fd);
    if (!error) return {};
    if (error.number != EWOULDBLOCK && error.number != EINTR) return error;
    if (tries == patience) {
      if (waits.waiting) waits.waiting();
      if (!waits.wait_on) return wait_for_lock_exclusive(fd);
    }
    if (tries >= patience && (!waits.wait_on() || tries >= longest)) return FileError::system(EWOULDBLOCK);
    std::this_thread::sleep_for(pause);
  }
}

FileError resolve_interrupted_append(const char* name, int fd, JournalFinding& finding) {
  using Outcome = JournalFinding::Outcome;
  finding = {};
  const std::string journal_name = append_journal_of(name);
  Journal journal;
  switch (read_journal(journal_name, fd, journal, finding)) {
    case JournalFound::None: return {};
    case JournalFound::Unreadable: finding.outcome = Outcome::Refused; return {};
    case JournalFound::Untrusted:
      finding.outcome = Outcome::Refused;
      finding.untrusted = true;
      return {};
    case JournalFound::Damaged: break;  // cut short as it was written: no append had begun
    case JournalFound::Ours: {
      struct stat status {};
      if (FileError error = status_of(fd, status)) return error;
      const auto size = static_cast<std::uint64_t>(status.st_size);
      const bool same_file = journal.device == status.st_dev && journal.inode == status.st_ino;
      if (same_file && size > journal.size + journal.length) {
        // Written past the append's end after it: the bytes are not the append's alone.
        finding.outcome = Outcome::LeftLonger;
        finding.past_end = size - journal.size - journal.length;
      } else if (same_file && size > journal.size) {
        if (FileError error = cut_back(fd, journal.size)) return error;
        finding.outcome = Outcome::Undone;
        finding.undone = size - journal.size;
      }
      break;
    }
  }
  // Left standing after a cut-back, the journal would have the next writer cut again, through
  // whatever was appended meanwhile: where it cannot go, nothing is appended.
  if (FileError error = remove_journal(journal_name)) {
    finding.outcome = Outcome::Refused;
    finding.error = error;
  }
  return {};
}

FileError undo_interrupted_append(const char* name, int fd, std::uint64_t& undone) {
  JournalFinding finding;
  FileError error = resolve_interrupted_append(name, fd, finding);
  undone = finding.undone;
  if (!error && finding.outcome == JournalFinding::Outcome::Refused) error = FileError::system(EACCES);
  return error;
}

std::optional<std::uint64_t> size_before_interrupted_append(const char* name, int fd) {
  Journal journal;
  JournalFinding finding;
  if (read_journal(append_journal_of(name), fd, journal, finding) != JournalFound::Ours) return std::nullopt;
  struct stat status {};
  if (status_of(fd, status)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (journal.device != status.st_dev || journal.inode != status.st_ino || size <= journal.size ||
      size > journal.size + journal.length) {
    return std::nullopt;
  }
  return journal.size;
}

FileError SharedFile::open(const char* name, std::size_t record_size, const std::function<void()>& waiting) {
  name_ = name;
  file_ = OpenFile();
  bool told = false;  // of a wait, once, however often the file is opened again
  const LockWaits import_waits{std::chrono::seconds(1),
                               [&] {
                                 if (!told && waiting) waiting();
                                 told = true;
                               },
                               {}};
  for (;;) {
    Opened opened = open_file(name, O_RDWR | O_CREAT, OpenCheck::RegularFileNoLink);
    if (opened.error) return opened.error;
    if (FileError error = lock_exclusive(opened.file.fd(), import_waits)) return error;
    // Another program may have replaced the file while this one waited for its lock.
    if (names_file(name, opened.file.fd())) {
      file_ = std::move(opened.file);
      break;
    }
  }
  // A folder, FIFO or link in the journal's place is no journal of an import: whoever would append
  // behind it names it (the import before it writes), and a new register, which replaces the file
  // whole, is not held up by it.
  if (special_entry(append_journal_of(name).c_str()).empty()) {
    if (FileError error = resolve_interrupted_append(name, fd(), journal_)) return error;
    if (journal_.outcome == JournalFinding::Outcome::Refused) return FileError::system(EACCES);
  }
  undone_ = journal_.undone;
  if (FileError error = size_of(fd(), size_)) return error;
  if (record_size > 0 && size_ % record_size != 0) {
    torn_ = size_ % record_size;
    if (FileError error = cut_back(fd(), size_ - torn_)) return error;
    size_ -= torn_;
  }
  return {};
}

FileError SharedFile::append(int source, std::uint64_t length, const std::function<bool()>& keep) {
  struct stat status {};
  if (FileError error = status_of(fd(), status)) return error;
  const std::string journal_name = append_journal_of(name_.c_str());
  const Journal journal{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        size_, length};
  if (FileError error = write_journal(journal_name, journal, fd())) return error;
  FileError error = copy_and_sync(source, length, fd(), size_);
  if (!error && keep && !keep()) error = FileError::system(ECANCELED);
  // Without its journal gone the append would be undone later: it is undone now instead.
  if (!error) error = remove_journal(journal_name);
  if (!error) {
    size_ += length;
    return {};
  }
  // Where the file cannot be cut back, the journal stays, and the next writer undoes the append.
  if (!cut_back(fd(), size_)) static_cast<void>(remove_journal(journal_name));
  return error;
}

FileError SharedFile::replace(int source, std::uint64_t length, const std::function<bool()>& keep) {
  struct stat status {};
  if (FileError error = status_of(fd(), status)) return error;
  const mode_t mode = status.st_mode & 07777;
  // A file without a name, written whole, is given the register's name as it is, without a copy.
  // It is made durable first, so that a kill leaves a name beside the register for the shortest
  // while, and only ever on a whole file, which the next import knows by its name and removes.
  std::uint64_t source_size = 0;
  if (!size_of(source, source_size) && source_size == length) {
    FileError error;
    error = set_mode(source, mode);
    if (!error) error = sync_file(source);
    if (!error && keep && !keep()) error = FileError::system(ECANCELED);
    if (error) return error;
    std::string linked;
    if (!link_anonymous_file(source, name_.c_str(), linked)) {
      if ((error = rename_file(linked.c_str(), name_.c_str()))) {
        static_cast<void>(remove_file(linked.c_str()));
        return error;
      }
      sync_folder_of(name_);
      return {};
    }
  }
  return replace_file_with(name_.c_str(), mode, [&](int into) {
    if (FileError error = copy_range(source, 0, length, into, 0)) return error;
    if (FileError error = sync_file(into)) return error;
    return keep && !keep() ? FileError::system(ECANCELED) : FileError{};
  });
}

}  // namespace admission
