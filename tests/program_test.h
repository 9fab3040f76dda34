// The fixture of the whole-program tests: a fresh folder, and the built program run in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"

namespace admission::testing {

class ProgramTest : public ::testing::Test {
 protected:
  // Runs the program on input as typed, title pause included.
  RunResult run_input(const std::string& input, std::vector<std::string> arguments = {}) {
    RunOptions options;
    options.input = input;
    options.folder = folder_.path();
    options.arguments = std::move(arguments);
    options.timeout_seconds = 10;
    return run_program(built_program(), options);
  }
  // Runs a session of menu choices: the title pause is answered first.
  RunResult run(const std::string& session) { return run_input("1\n" + session); }
  std::string file(const char* name) const { return read_file(folder_ / name); }

  TempFolder folder_;
};

}  // namespace admission::testing
