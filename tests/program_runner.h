// Runs a built program in a folder with given standard input, and collects what it printed.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace admission::testing {

struct RunOptions {
  std::vector<std::string> arguments;
  std::string input;
  std::filesystem::path folder = ".";
  double timeout_seconds = 10;
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
};

struct RunResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  bool timed_out = false;
};

RunResult run_program(const std::filesystem::path& program, const RunOptions& options);

// The built program of that name: beside the admission binary that the test run names.
std::filesystem::path built_program(const std::string& name = "admission");

}  // namespace admission::testing
