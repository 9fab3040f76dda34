// The fixture of the whole-program tests: a fresh folder, and the built programs run in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.h"
#include "record_files.h"
#include "temp_folder.h"

namespace admission::testing {

class ProgramTest : public ::testing::Test {
 protected:
  // Runs program (built or not, /bin/sh to redirect) in the folder, and checks that it ended
  // within its time. The folder of options is replaced by the fixture's.
  RunResult run_with(const std::filesystem::path& program, RunOptions options) {
    options.folder = folder_.path();
    RunResult result = run_program(program, options);
    EXPECT_FALSE(result.timed_out) << program.filename() << " with input " << options.input.substr(0, 200);
    return result;
  }
  // Runs the built program of that name on input as typed.
  RunResult run_built(const std::string& name, const std::string& input,
                      std::vector<std::string> arguments = {}) {
    RunOptions options;
    options.input = input;
    options.arguments = std::move(arguments);
    return run_with(built_program(name), options);
  }
  // Runs admission on input as typed, title pause included.
  RunResult run_input(const std::string& input, std::vector<std::string> arguments = {}) {
    return run_built("admission", input, std::move(arguments));
  }
  // Runs a session of menu choices: the title pause is answered first.
  RunResult run(const std::string& session) { return run_input("1\n" + session); }

  std::string file(std::string_view name) const { return read_file(folder_ / name); }
  void write(std::string_view name, std::string_view bytes) const { write_file(folder_ / name, bytes); }
  void write_criteria(const CriteriaRecord& criteria) const { write("criteria", bytes_of(criteria)); }
  // The names of everything in the folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder_;
};

}  // namespace admission::testing
