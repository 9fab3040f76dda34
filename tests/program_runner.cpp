// Runs a program as a child process, feeding its standard input and reading both outputs at once
// so that neither side can block the other, and kills it when it runs past its time.
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace admission::testing {
namespace {

// Starts a child with its standard streams on pipes and drives it in one of two ways. run_program
// does it all in one call: a poll loop feeds the input and gathers both outputs until they close,
// the time runs out or the output limit is passed, and then the child is reaped. RunningProgram
// keeps the child and its pipe ends between calls, so that a test can alternate send and wait_for,
// whose reading goes through read_until and read_some. There, -1 in pid_, input_ or output_ means
// nothing is left to reap or close.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    // O_CLOEXEC drops the child's spare pipe ends at execv, while the copies dup2 makes stay open.
    // Without it the child would hold the writing end of its own input and never read its end.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end = fds[0];
    write_end = fds[1];
  }
};

[[noreturn]] void start_child(const std::filesystem::path& program, const RunOptions& options, Pipe& in,
                              Pipe& out, Pipe& err) {
  dup2(in.read_end, STDIN_FILENO);
  dup2(out.write_end, STDOUT_FILENO);
  dup2(err.write_end, STDERR_FILENO);
  // From here a relative program path is resolved against options.folder. _exit skips the exit
  // handlers and stdio buffers copied from the parent by fork.
  if (chdir(options.folder.c_str()) != 0) _exit(126);
  if (options.file_size_limit) {
    // An ignored signal stays ignored across execv, so a write past the limit then fails with
    // EFBIG instead of ending the program.
    signal(SIGXFSZ, options.file_size_signal_ignored ? SIG_IGN : SIG_DFL);
    rlimit limit{*options.file_size_limit, *options.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.address_space_limit) {
    rlimit limit{*options.address_space_limit, *options.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv;
  // execv takes pointers to writable characters, so path and arguments are local copies that must
  // outlive argv.
  std::string path = program.string();
  argv.push_back(path.data());
  std::vector<std::string> arguments = options.arguments;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  _exit(127);
}

}  // namespace

RunResult run_program(const std::filesystem::path& program, const RunOptions& options) {
  Pipe in;
  Pipe out;
  Pipe err;
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) start_child(program, options, in, out, err);
  // The parent must give up the child's ends: a read reports the end of an output only when no
  // writing end is open.
  close(in.read_end);
  close(out.write_end);
  close(err.write_end);
  // A blocking write of a long input could wait on a child that is itself waiting for its output
  // to be read.
  fcntl(in.write_end, F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  std::size_t sent = 0;
  if (options.input.empty()) {
    close(in.write_end);
    in.write_end = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_seconds);
  char buffer[65536];
  while (out.read_end >= 0 || err.read_end >= 0) {
    // poll skips a negative descriptor and clears its revents, so a closed pipe can keep its place
    // here.
    pollfd fds[3] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}, {in.write_end, POLLOUT, 0}};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as expired. It also keeps a
    // negative timeout, which means no limit, from poll.
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(child, SIGKILL);
      break;
    }
    if (options.output_limit && result.out.size() + result.err.size() > *options.output_limit) {
      result.output_overflowed = true;
      kill(child, SIGKILL);
      break;
    }
    poll(fds, 3, static_cast<int>(left.count()));
    for (int i = 0; i < 2; ++i) {
      // A hang-up can come with bytes still in the pipe, so reading goes on until read gives no
      // more.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        (i == 0 ? out.read_end : err.read_end) = -1;
      }
    }
    if (in.write_end >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // If the first write takes 65536 of 100000 bytes, the next one offers the remaining 34464.
      ssize_t put = write(in.write_end, options.input.data() + sent, options.input.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      if (put < 0 || sent == options.input.size()) {
        close(in.write_end);
        in.write_end = -1;
      }
    }
  }
  for (int fd : {in.write_end, out.read_end, err.read_end}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone, not the largest over all children so far.
  wait4(child, &status, 0, &usage);
  result.peak_memory_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                               std::vector<std::string> arguments) {
  Pipe in;
  Pipe out;
  Pipe err;
  RunOptions options;
  options.folder = folder;
  options.arguments = std::move(arguments);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) start_child(program, options, in, out, err);
  close(in.read_end);
  close(out.write_end);
  close(err.write_end);
  close(err.read_end);
  input_ = in.write_end;
  output_ = out.read_end;
  signal(SIGPIPE, SIG_IGN);
}

RunningProgram::~RunningProgram() {
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  // A reaped child's number may belong to another process, so only a child not yet waited for is
  // signalled.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Returns silently when a write fails, as when the child is gone; the caller learns of that from
// wait_for or wait_exit.
void RunningProgram::send(std::string_view text) {
  while (!text.empty()) {
    ssize_t put = write(input_, text.data(), text.size());
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

void RunningProgram::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

std::chrono::steady_clock::time_point deadline_after(double seconds) {
  return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(seconds));
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  // Stepping on by one byte finds overlaps: "aa" stands twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

ReadOutcome read_some(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ReadOutcome::timed_out;
    pollfd fds{fd, POLLIN, 0};
    // Anything but a ready descriptor (a signal, a wake-up before the time) waits again.
    if (poll(&fds, 1, static_cast<int>(left.count())) > 0) break;
  }
  char buffer[65536];
  ssize_t got = read(fd, buffer, sizeof buffer);
  // A terminal whose other side has closed gives EIO rather than 0.
  if (got <= 0) return ReadOutcome::ended;
  out.append(buffer, static_cast<std::size_t>(got));
  return ReadOutcome::got;
}

bool read_until(int fd, std::string& out, std::string_view text, std::size_t count, double timeout_seconds) {
  auto deadline = deadline_after(timeout_seconds);
  // Counts over all of out, so text split between two reads is found and earlier matches count: a
  // second prompt needs count 2. One deadline covers all the reads.
  while (occurrences(out, text) < count) {
    if (read_some(fd, out, deadline) != ReadOutcome::got) return false;
  }
  return true;
}

std::optional<int> wait_for_exit(pid_t& pid, double timeout_seconds, bool stops_too) {
  auto deadline = deadline_after(timeout_seconds);
  while (pid > 0) {
    int status = 0;
    // WNOHANG makes this a check repeated about every millisecond, and it runs once even with a
    // timeout of 0. The status is raw: exit code 3 arrives as 768 and needs WEXITSTATUS.
    if (waitpid(pid, &status, WNOHANG | (stops_too ? WUNTRACED : 0)) == pid) {
      // A stopped child still exists and must be waited for again, so its pid is kept.
      if (!WIFSTOPPED(status)) pid = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    usleep(1000);
  }
  return std::nullopt;
}

bool RunningProgram::wait_for(std::string_view text, std::size_t count, double timeout_seconds) {
  return read_until(output_, out_, text, count, timeout_seconds);
}

void RunningProgram::close_output() {
  if (output_ >= 0) close(output_);
  // Keeps the destructor from closing the same number again, which might by then be another file.
  output_ = -1;
}

std::optional<int> RunningProgram::wait_exit(double timeout_seconds) {
  return wait_for_exit(pid_, timeout_seconds);
}

void RunningProgram::kill_now() {
  if (pid_ <= 0) return;  // already ended and reaped: -1 must never reach kill()
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::filesystem::path built_program(const std::string& name) {
  std::filesystem::path admission;
  if (const char* named = std::getenv("ADMISSION_BINARY")) {
    admission = named;
  } else {
    // A test at /b/tests/t gives /b/admission, and so /b/name for the program asked for.
    admission = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "admission";
  }
  return admission.parent_path() / name;
}

}  // namespace admission::testing
