// The console device of the program: standard input and output, and the terminal's echo setting.
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "records/records.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {
namespace {

// The settings from before the echo went off are given back on every way out, a signal included,
// so that an interrupted password prompt never leaves the terminal mute.
void restore_echo_and_die(int signal_number) {
  restore_terminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void install_echo_guards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal_number : fatal_signals) {
    struct sigaction action {};
    action.sa_handler = restore_echo_and_die;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

class TerminalDevice final : public ConsoleDevice {
 public:
  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t got = ::read(STDIN_FILENO, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;  // an unreadable input ends the dialogue like its end
    }
  }

  bool input_ready() override {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
  }

  bool write(std::string_view text) override { return !write_all(STDOUT_FILENO, text); }

  void set_echo(bool on) override {
    if (on) {
      restore_terminal();
      return;
    }
    TerminalState& terminal = session().terminal;
    if (terminal.echo_is_off || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal.saved) != 0)
      return;
    install_echo_guards();
    termios quiet = terminal.saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    terminal.echo_is_off = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) terminal.echo_is_off = 0;
  }
};

}  // namespace

// Safe in a signal handler: it only calls tcsetattr.
void restore_terminal() {
  TerminalState& terminal = session().terminal;
  if (terminal.echo_is_off) {
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
    terminal.echo_is_off = 0;
  }
}

ConsoleDevice& terminal_device() {
  static TerminalDevice device;
  return device;
}

}  // namespace admission
