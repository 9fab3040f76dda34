// The file layer's watch on one name of the current folder, for readers that hold a file open and
// must learn when the name has come to stand for another file.
#include "records/entry_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "records/signals.h"

namespace admission {
namespace {

// Every change of what a name in the folder stands for, and of the folder itself.
constexpr std::uint32_t entry_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Asks the kernel to raise SIGIO in this thread at each event of the watch. Where SIGIO is blocked
// the signal would never come: the watch is then polled.
bool signal_news(int fd) { return catch_folder_news() && signal_when_readable(fd); }

}  // namespace

EntryWatch::EntryWatch(const char* name, Method method) : name_(name) {
  if (folder_changes_unseen()) {
    remote_ = true;
    return;
  }
  if (method == Method::Identity) return;
  // Set up before the reader first opens the file, so that no change after that open is missed.
  Opened events = open_folder_watch(entry_events);
  if (events.error) return;
  news_seen_ = folder_news();
  signalled_ = method == Method::Automatic && signal_news(events.file.fd());
  events_ = std::move(events.file);
}

bool EntryWatch::changed() {
  if (remote_) return true;
  const bool first = std::exchange(first_, false);
  if (events_.fd() >= 0) return kernel_says_changed() || first;
  return identity_changed() || first;
}

bool EntryWatch::news_since_ask() const {
  return signalled_ && events_.fd() >= 0 && folder_news() != news_seen_;
}

// The kernel queues the event within the rename, removal or creation itself, and raises the signal
// there too: a change made before this ask is in the queue, and its signal is handled before this
// thread returns from its next system call.
bool EntryWatch::kernel_says_changed() {
  if (signalled_) {
    const sig_atomic_t news = folder_news();
    if (news == news_seen_) return false;
    news_seen_ = news;
  }
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    std::size_t got = 0;
    // EAGAIN: nothing more has happened.
    if (read_chunk(events_.fd(), buffer, sizeof buffer, got) || got == 0) break;
    for (std::size_t at = 0; at < got;) {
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
      at += sizeof event + event.len;
    }
  }
  return changed;
}

bool EntryWatch::identity_changed() {
  Identity now;
  struct stat status {};
  if (!status_of_name(name_.c_str(), status)) {
    now = {true, status.st_dev, status.st_ino, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
  }
  return std::exchange(identity_, now) != now;
}

}  // namespace admission
