// The file layer's watch on one name of the current folder, for readers that hold a file open and
// must learn when the name has come to stand for another file.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "records/records.h"

namespace admission {
namespace {

// File systems whose files other machines or a user-space server may change unseen by this
// kernel: NFS, SMB and CIFS, FUSE, 9P, Ceph, AFS.
bool changes_unseen(unsigned long type) {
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

// Every change of what a name in the folder stands for, and of the folder itself.
constexpr std::uint32_t entry_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// How many signals of news the kernel has raised for watches. A handler can reach nothing but a
// variable of its own; the count only ever moves on, and each watch remembers the value it last saw.
volatile sig_atomic_t folder_news = 0;

void note_folder_news(int) { folder_news = (folder_news + 1) & 0x3fffffff; }

// Asks the kernel to raise SIGIO in this thread at each event of the watch. The handler stays for
// the rest of the run: a signal already on its way when a watch closes must never meet the default
// action, which would end the program. Where SIGIO is blocked the signal would never come: the
// watch is then polled.
bool signal_news(int fd) {
  sigset_t blocked;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGIO) != 0) return false;
  static bool handler_installed = false;
  if (!handler_installed) {
    struct sigaction action {};
    action.sa_handler = note_folder_news;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGIO, &action, nullptr) != 0) return false;
    handler_installed = true;
  }
  const f_owner_ex owner{F_OWNER_TID, gettid()};
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETOWN_EX, &owner) == 0 && fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

}  // namespace

EntryWatch::EntryWatch(const char* name, Method method) : name_(name) {
  struct statfs folder {};
  if (statfs(".", &folder) == 0 && changes_unseen(static_cast<unsigned long>(folder.f_type))) {
    remote_ = true;
    return;
  }
  if (method == Method::Identity) return;
  // Set up before the reader first opens the file, so that no change after that open is missed.
  OpenFile events(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (events.fd() < 0 || inotify_add_watch(events.fd(), ".", entry_events) < 0) return;
  news_seen_ = folder_news;
  signalled_ = method == Method::Automatic && signal_news(events.fd());
  events_ = std::move(events);
}

bool EntryWatch::changed() {
  if (remote_) return true;
  const bool first = std::exchange(first_, false);
  if (events_.fd() >= 0) return kernel_says_changed() || first;
  return identity_changed() || first;
}

bool EntryWatch::news_since_ask() const {
  return signalled_ && events_.fd() >= 0 && folder_news != news_seen_;
}

// The kernel queues the event within the rename, removal or creation itself, and raises the signal
// there too: a change made before this ask is in the queue, and its signal is handled before this
// thread returns from its next system call.
bool EntryWatch::kernel_says_changed() {
  if (signalled_) {
    const sig_atomic_t news = folder_news;
    if (news == news_seen_) return false;
    news_seen_ = news;
  }
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(events_.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EAGAIN: nothing more has happened
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* event_name = buffer + at + sizeof event;
      // The folder's own changes (its permissions, its removal) and lost events count too.
      if (event.len == 0 || (event.mask & IN_Q_OVERFLOW) != 0 || name_ == event_name) changed = true;
      if ((event.mask & IN_IGNORED) != 0) {
        // The watch has gone with its folder or file system: from now on the identity decides.
        events_ = OpenFile();
        signalled_ = false;
        identity_changed();
        return true;
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return changed;
}

bool EntryWatch::identity_changed() {
  Identity now;
  struct stat status {};
  if (fstatat(AT_FDCWD, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    now = {true, status.st_dev, status.st_ino, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
  }
  return std::exchange(identity_, now) != now;
}

}  // namespace admission
