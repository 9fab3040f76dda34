// Starts the program on the child side of a new pseudo-terminal, as a shell at a terminal starts a
// job: a small keeper process leads the terminal's session and runs the program in a foreground
// process group of its own, reporting each stop and the end to the test through a pipe.
#include "terminal_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "program_runner.h"

namespace admission::testing {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void run_in_foreground(std::vector<char*>& argv, const std::filesystem::path& folder,
                                    int child_side, const TerminalOptions& options) {
  setpgid(0, 0);
  if (options.controlling) {
    // A group not yet in the foreground may change the terminal's only while ignoring SIGTTOU.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(child_side, getpid());
    signal(SIGTTOU, SIG_DFL);
  }
  int input = options.output_only ? open("/dev/null", O_RDONLY) : child_side;
  if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(child_side, STDOUT_FILENO) < 0) _exit(126);
  if (!options.output_only && dup2(child_side, STDERR_FILENO) < 0) _exit(126);
  if (chdir(folder.c_str()) != 0) _exit(126);
  execv(argv[0], argv.data());
  _exit(127);
}

pid_t program_group = 0;

// As a shell does: a hang-up of the terminal goes on to the job.
void forward_hang_up(int) {
  kill(-program_group, SIGHUP);
  kill(-program_group, SIGCONT);
}

void report(int events, const void* what, std::size_t size) {
  if (write(events, what, size) != static_cast<ssize_t>(size)) _exit(126);
}

// The keeper. A job stops at Ctrl-Z only while its process group has a parent in the same session
// outside the group: Linux drops terminal stop signals to an orphaned group. So the keeper, not
// the test, is the program's parent.
[[noreturn]] void keep_session(std::vector<char*>& argv, const std::filesystem::path& folder, int child_side,
                               int events, const TerminalOptions& options) {
  setsid();
  if (options.controlling && ioctl(child_side, TIOCSCTTY, 0) != 0) _exit(126);
  const pid_t program = fork();
  if (program < 0) _exit(126);
  if (program == 0) run_in_foreground(argv, folder, child_side, options);
  // Set here too, so that the group exists whichever of the two runs first.
  setpgid(program, program);
  close(child_side);
  program_group = program;
  struct sigaction hang_up {};
  hang_up.sa_handler = forward_hang_up;
  sigaction(SIGHUP, &hang_up, nullptr);
  report(events, &program, sizeof program);
  for (;;) {
    int status = 0;
    if (waitpid(program, &status, WUNTRACED) != program) {
      if (errno == EINTR) continue;  // the hang-up came
      _exit(126);
    }
    report(events, &status, sizeof status);
    if (!WIFSTOPPED(status)) _exit(0);
  }
}

}  // namespace

TerminalProgram::TerminalProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                                 const TerminalOptions& options) {
  int child_side = -1;
  int events[2];
  if (pipe2(events, O_CLOEXEC) != 0) return;
  if (openpty(&terminal_, &child_side, nullptr, nullptr, nullptr) != 0) {
    terminal_ = -1;
    close(events[0]);
    close(events[1]);
    return;
  }
  // Neither side may leak into programs that other tests start.
  fcntl(terminal_, F_SETFD, FD_CLOEXEC);
  fcntl(child_side, F_SETFD, FD_CLOEXEC);
  std::string path = program.string();
  std::vector<std::string> arguments = options.arguments;
  std::vector<char*> argv{path.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  keeper_ = fork();
  if (keeper_ == 0) {
    // Any copy of the test's side kept open would keep the terminal from ever hanging up.
    close(terminal_);
    close(events[0]);
    keep_session(argv, folder, child_side, events[1], options);
  }
  // Nor may a copy of the child's side stay here, or the end of its output would never show.
  close(child_side);
  close(events[1]);
  events_ = events[0];
  pid_t started = -1;
  if (keeper_ > 0 && read(events_, &started, sizeof started) == sizeof started) pid_ = started;
  if (pid_ < 0) hang_up();
}

TerminalProgram::~TerminalProgram() {
  hang_up();
  if (pid_ > 0) kill(-pid_, SIGKILL);
  if (keeper_ > 0) {
    kill(keeper_, SIGKILL);
    waitpid(keeper_, nullptr, 0);
  }
  if (events_ >= 0) close(events_);
}

bool TerminalProgram::send(std::string_view bytes) {
  sent_at_ = shown_.size();
  while (!bytes.empty()) {
    ssize_t put = terminal_ < 0 ? -1 : write(terminal_, bytes.data(), bytes.size());
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool TerminalProgram::wait_for(std::string_view text, std::size_t count, double timeout_seconds) {
  return terminal_ >= 0 && read_until(terminal_, shown_, text, count, timeout_seconds);
}

bool TerminalProgram::wait_until_quiet(std::string_view text, int quiet_ms, std::size_t count,
                                       double timeout_seconds) {
  if (!wait_for(text, count, timeout_seconds)) return false;
  std::size_t end = 0;
  for (std::size_t seen = 0; seen < count; ++seen) end = shown_.find(text, end) + text.size();
  if (end != shown_.size()) return false;
  return read_some(terminal_, shown_, Clock::now() + std::chrono::milliseconds(quiet_ms)) ==
         ReadOutcome::timed_out;
}

bool TerminalProgram::wait_for_prompt(std::string_view text, int quiet_ms, double timeout_seconds) {
  if (terminal_ < 0) return false;
  const Clock::time_point deadline = deadline_after(timeout_seconds);
  while (!shown_since_send().ends_with(text)) {
    if (read_some(terminal_, shown_, deadline) != ReadOutcome::got) return false;
  }
  return read_some(terminal_, shown_, Clock::now() + std::chrono::milliseconds(quiet_ms)) ==
         ReadOutcome::timed_out;
}

// The test's side answers for the program's: a pseudo-terminal has one set of settings.
std::optional<termios> TerminalProgram::settings() const {
  termios settings{};
  if (terminal_ < 0 || tcgetattr(terminal_, &settings) != 0) return std::nullopt;
  return settings;
}

bool TerminalProgram::read_to_end(double timeout_seconds) {
  if (terminal_ < 0) return false;
  const Clock::time_point deadline = deadline_after(timeout_seconds);
  for (;;) {
    ReadOutcome outcome = read_some(terminal_, shown_, deadline);
    if (outcome != ReadOutcome::got) return outcome == ReadOutcome::ended;
  }
}

void TerminalProgram::hang_up() {
  if (terminal_ >= 0) close(terminal_);
  terminal_ = -1;
}

bool TerminalProgram::signal_group(int sig) { return pid_ > 0 && kill(-pid_, sig) == 0; }

std::optional<int> TerminalProgram::next_change(double timeout_seconds) {
  const Clock::time_point deadline = deadline_after(timeout_seconds);
  while (events_ >= 0 && reported_.size() < sizeof(int)) {
    if (read_some(events_, reported_, deadline) != ReadOutcome::got) return std::nullopt;
  }
  if (reported_.size() < sizeof(int)) return std::nullopt;
  int status = 0;
  std::memcpy(&status, reported_.data(), sizeof status);
  reported_.erase(0, sizeof status);
  if (!WIFSTOPPED(status)) {
    status_ = status;
    pid_ = -1;
    // The keeper ends as soon as it has told.
    wait_for_exit(keeper_, 5);
  }
  return status;
}

bool TerminalProgram::wait_stopped(double timeout_seconds) {
  if (status_) return false;
  std::optional<int> status = next_change(timeout_seconds);
  return status && WIFSTOPPED(*status);
}

std::optional<int> TerminalProgram::wait_exit(double timeout_seconds) {
  const Clock::time_point deadline = deadline_after(timeout_seconds);
  while (!status_) {
    std::chrono::duration<double> left = deadline - Clock::now();
    if (!next_change(left.count())) break;
  }
  return status_;
}

}  // namespace admission::testing
