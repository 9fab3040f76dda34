// The fixture of admission-report's whole-program tests: the program fixture's fresh folder, and
// the report run in it, checked never to change a file of the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_test.h"
#include "record_files.h"

namespace admission::testing {

using Snapshot = std::map<std::string, std::string>;  // every file of the folder and its bytes

inline Snapshot snapshot(const std::filesystem::path& folder) {
  Snapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

class ReportProgram : public ProgramTest {
 protected:
  // Runs the report and checks that it left every file of the folder as it was.
  RunResult report(std::vector<std::string> arguments) {
    const Snapshot before = snapshot(folder_.path());
    RunResult result = run_built("admission-report", "", std::move(arguments));
    EXPECT_EQ(snapshot(folder_.path()), before) << "the report changed the folder";
    return result;
  }
  // The report's standard output, after checking that it succeeded quietly.
  std::string output_of(std::vector<std::string> arguments) {
    RunResult result = report(arguments);
    EXPECT_EQ(result.exit_status, 0) << arguments.front();
    EXPECT_EQ(result.err, "") << arguments.front();
    return result.out;
  }
};

}  // namespace admission::testing
