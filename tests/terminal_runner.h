// A built program run on a new pseudo-terminal whose other side the test holds: the test types to
// it, reads what the terminal shows, signals it and hangs the terminal up, as a user at a terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace admission::testing {

struct TerminalOptions {
  std::vector<std::string> arguments;
  // Whether the terminal is the program's controlling terminal. Only then does a hang-up send it
  // SIGHUP and do typed Ctrl-C, Ctrl-Z and the like signal it; without, a hang-up shows only as
  // failing reads and writes.
  bool controlling = true;
  // Only standard output on the terminal, standard input then /dev/null and standard error the
  // test's own: for a program that looks at whether its output is a terminal.
  bool output_only = false;
};

// The program runs as a job at the terminal: in a foreground process group of its own, in a
// session of the terminal's own.
class TerminalProgram {
 public:
  // Starts program in folder.
  TerminalProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                  const TerminalOptions& options = {});
  // Hangs up and kills the program if it still runs.
  ~TerminalProgram();
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  // False when no pseudo-terminal or process could be made; every other call then fails.
  bool started() const { return pid_ > 0 || status_.has_value(); }

  // Types bytes at the terminal; false when not all of them were taken.
  bool send(std::string_view bytes);
  // Waits until the terminal has shown text at least count times in all; false after the timeout
  // or once nothing more can be shown.
  bool wait_for(std::string_view text, std::size_t count = 1, double timeout_seconds = 5);
  // As wait_for, and then nothing more may be shown for quiet_ms: the text is the last thing on
  // the screen and the program waits for input. False as soon as anything follows the text.
  bool wait_until_quiet(std::string_view text, int quiet_ms = 100, std::size_t count = 1,
                        double timeout_seconds = 5);
  // Reads until the program's side of the terminal is closed by everyone; false after the timeout.
  bool read_to_end(double timeout_seconds = 5);
  // Everything the terminal has shown so far, the echo of typed bytes and CR LF line ends included.
  const std::string& shown() const { return shown_; }

  // The terminal's settings as the program's side has them now (echo, line mode and the rest);
  // nothing once the terminal has hung up.
  std::optional<termios> settings() const;
  // Waits until what the terminal has shown since the last send ends with text, and then nothing
  // more for quiet_ms: text is the last thing on the screen and the program waits for input.
  // False after the timeout, or as soon as anything follows text.
  bool wait_for_prompt(std::string_view text, int quiet_ms = 100, double timeout_seconds = 5);
  // What the terminal has shown since the last send.
  std::string_view shown_since_send() const { return std::string_view(shown_).substr(sent_at_); }

  // Closes the test's side of the terminal: the program's terminal hangs up.
  void hang_up();
  // Sends sig to the program's process group; false once it has ended.
  bool signal_group(int sig);
  // Waits until the program stops (Ctrl-Z, SIGTSTP, SIGSTOP); false after the timeout or once it
  // has ended. Each stop is told once.
  bool wait_stopped(double timeout_seconds = 5);
  // Waits for the program to end, past any stops; its wait status, or nothing after the timeout.
  std::optional<int> wait_exit(double timeout_seconds = 5);

 private:
  // The next stop or end of the program, as a wait status.
  std::optional<int> next_change(double timeout_seconds);

  int terminal_ = -1;
  pid_t keeper_ = -1;  // the session's leader and the program's parent
  pid_t pid_ = -1;     // the program, which leads its process group; -1 once it has ended
  int events_ = -1;    // the keeper's reports: the program's pid, then its wait statuses
  std::string reported_;
  std::optional<int> status_;  // the wait status once it has ended
  std::string shown_;
  std::size_t sent_at_ = 0;  // how much had been shown at the last send
};

}  // namespace admission::testing
