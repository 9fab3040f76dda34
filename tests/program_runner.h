// Runs a built program in a folder with given standard input, and collects what it printed.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace admission::testing {

struct RunOptions {
  std::vector<std::string> arguments;
  std::string input;
  std::filesystem::path folder = ".";
  double timeout_seconds = 10;
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  // False leaves SIGXFSZ as a shell's `ulimit -f` does: a write past the limit ends the program.
  bool file_size_signal_ignored = true;
  std::optional<rlim_t> address_space_limit;  // RLIMIT_AS in bytes, as `ulimit -v` sets it
  // When given, the program is killed once its two outputs together pass this many bytes.
  std::optional<std::size_t> output_limit;
};

// Whether this build runs under AddressSanitizer, whose shadow memory no address space limit allows.
constexpr bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

struct RunResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  bool timed_out = false;
  bool output_overflowed = false;  // killed for writing more than the output limit
  long peak_memory_kib = 0;        // the largest resident size it reached
};

RunResult run_program(const std::filesystem::path& program, const RunOptions& options);

std::chrono::steady_clock::time_point deadline_after(double seconds);

// How many times part stands in text, overlapping ones included.
std::size_t occurrences(std::string_view text, std::string_view part);

enum class ReadOutcome { got, timed_out, ended };
// Appends what fd gives to out, waiting for it until the deadline; ended once fd gives no more.
ReadOutcome read_some(int fd, std::string& out, std::chrono::steady_clock::time_point deadline);
// Reads fd into out until out holds text at least count times; false after the timeout or at the
// end of what fd gives.
bool read_until(int fd, std::string& out, std::string_view text, std::size_t count, double timeout_seconds);
// Waits for the child pid to end and reaps it, then sets pid to -1; its wait status, or nothing
// after the timeout. With stops_too a stop ends the wait as well, and pid stays.
std::optional<int> wait_for_exit(pid_t& pid, double timeout_seconds, bool stops_too = false);

// A program driven step by step: answers are sent as its prompts appear, and it can be killed.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                 std::vector<std::string> arguments = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Writes all of text, waiting while the program does not read.
  void send(std::string_view text);
  // Closes standard input: the program reads its end.
  void close_input();
  // Waits until standard output holds text at least count times; false after the timeout.
  bool wait_for(std::string_view text, std::size_t count = 1, double timeout_seconds = 5);
  void kill_now();
  // Closes the reading end of standard output, as a reader that has gone away.
  void close_output();
  // Waits for the program to end by itself; its wait status, or empty after the timeout.
  std::optional<int> wait_exit(double timeout_seconds);
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string out_;
};

// The built program of that name: beside the admission binary that the test run names.
std::filesystem::path built_program(const std::string& name = "admission");

}  // namespace admission::testing
