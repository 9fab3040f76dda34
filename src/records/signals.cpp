// The programs' signal handlers; signals.h says which program catches which signal, and why.
#include "records/signals.h"

#include <limits.h>  // NOLINT(modernize-deprecated-headers): PATH_MAX is POSIX, not in <climits>
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "records/file_access.h"

namespace admission {
namespace {

// The signals that end a program by default and can be caught.
constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void ignore(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// --- The terminal -------------------------------------------------------------------------------

void (*give_back_terminal)() = nullptr;
volatile sig_atomic_t* terminal_continued = nullptr;

void give_back_and_die(int signal_number) {
  give_back_terminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The stop key: the terminal goes back to the shell as it was before, the program stops, and
// once continued the read in progress takes the terminal again and redraws its line.
void give_back_and_stop(int signal_number) {
  int saved_errno = errno;
  give_back_terminal();
  signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);
  // Continued, or not stopped at all (an orphaned process group is not stopped): either way the
  // terminal is to be taken again.
  *terminal_continued = 1;
  struct sigaction action {};
  action.sa_handler = give_back_and_stop;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  errno = saved_errno;
}

void note_continued(int /*signal_number*/) { *terminal_continued = 1; }

void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
  action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No restart: a read waiting when the program is continued returns, so the line is redrawn.
  sigaction(signal_number, &action, nullptr);
}

// --- The temporary file of a replacement ----------------------------------------------------------

// The temporary file of the replacement under way, for the signal handler: one at a time.
char pending_name[PATH_MAX];
volatile sig_atomic_t name_is_pending = 0;
struct sigaction actions_before[std::size(fatal_signals)];
bool handled[std::size(fatal_signals)];
struct sigaction file_size_action_before {};

// Removes the temporary file, then lets the signal take the course it had before: the program's
// own handler, or the default end of the program.
void remove_temporary_and_resignal(int signal_number) {
  if (name_is_pending) remove_file_in_handler(pending_name);
  name_is_pending = 0;
  for (std::size_t k = 0; k < std::size(fatal_signals); ++k) {
    if (fatal_signals[k] == signal_number) sigaction(signal_number, &actions_before[k], nullptr);
  }
  // Held back until this handler returns, then taken by the action just put back.
  raise(signal_number);
}

// --- A folder's news ------------------------------------------------------------------------------

// A handler can reach nothing but a variable of its own; each watch remembers the value it last saw.
volatile sig_atomic_t folder_news_count = 0;

void note_folder_news(int) { folder_news_count = (folder_news_count + 1) & 0x3fffffff; }

}  // namespace

void install_program_signals(Program program) {
  switch (program) {
    case Program::Dialogue:
    case Program::Setup:
      ignore(SIGPIPE);
      ignore(SIGXFSZ);
      return;
    case Program::Import: ignore(SIGPIPE); return;
    case Program::Report:
    case Program::Offers: ignore(SIGXFSZ); return;
  }
}

void catch_terminal_signals(void (*give_back)(), volatile sig_atomic_t* continued) {
  if (give_back_terminal != nullptr) return;
  give_back_terminal = give_back;
  terminal_continued = continued;
  for (int signal_number : fatal_signals) catch_signal(signal_number, give_back_and_die);
  catch_signal(SIGTSTP, give_back_and_stop);
  catch_signal(SIGCONT, note_continued);
}

FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t fatal;
  sigemptyset(&fatal);
  for (int signal_number : fatal_signals) sigaddset(&fatal, signal_number);
  pthread_sigmask(SIG_BLOCK, &fatal, &before_);
}

FatalSignalsHeld::~FatalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

FileSizeLimitFailsWrites::FileSizeLimitFailsWrites() {
  struct sigaction ignore_it {};
  ignore_it.sa_handler = SIG_IGN;
  sigemptyset(&ignore_it.sa_mask);
  sigaction(SIGXFSZ, &ignore_it, &before_);
}

FileSizeLimitFailsWrites::~FileSizeLimitFailsWrites() { sigaction(SIGXFSZ, &before_, nullptr); }

TemporaryFileGuard::TemporaryFileGuard() {
  struct sigaction ignore_it {};
  ignore_it.sa_handler = SIG_IGN;
  sigemptyset(&ignore_it.sa_mask);
  sigaction(SIGXFSZ, &ignore_it, &file_size_action_before);
  for (std::size_t k = 0; k < std::size(fatal_signals); ++k) {
    sigaction(fatal_signals[k], nullptr, &actions_before[k]);
    handled[k] = actions_before[k].sa_handler != SIG_IGN;
    if (!handled[k]) continue;
    struct sigaction remove {};
    remove.sa_handler = remove_temporary_and_resignal;
    sigemptyset(&remove.sa_mask);
    for (int other : fatal_signals) sigaddset(&remove.sa_mask, other);
    sigaction(fatal_signals[k], &remove, nullptr);
  }
}

TemporaryFileGuard::~TemporaryFileGuard() {
  if (name_is_pending) remove_file_in_handler(pending_name);
  name_is_pending = 0;
  for (std::size_t k = 0; k < std::size(fatal_signals); ++k) {
    if (handled[k]) sigaction(fatal_signals[k], &actions_before[k], nullptr);
    handled[k] = false;
  }
  sigaction(SIGXFSZ, &file_size_action_before, nullptr);
}

bool TemporaryFileGuard::can_keep(std::size_t size) { return size < sizeof pending_name; }

void TemporaryFileGuard::keep_removing(const std::string& name) {
  std::memcpy(pending_name, name.c_str(), name.size() + 1);
  name_is_pending = 1;
}

void TemporaryFileGuard::stop_removing() { name_is_pending = 0; }

bool TemporaryFileGuard::removing() const { return name_is_pending != 0; }

bool catch_folder_news() {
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
  return true;
}

sig_atomic_t folder_news() { return folder_news_count; }

HeldSignals::HeldSignals() {
  sigemptyset(&set_);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
}

void HeldSignals::hold() {
  if (!held_) sigprocmask(SIG_BLOCK, &set_, nullptr);
  held_ = true;
}

bool HeldSignals::any_pending() const {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

void HeldSignals::release() {
  if (held_) sigprocmask(SIG_UNBLOCK, &set_, nullptr);
  held_ = false;
}

}  // namespace admission
