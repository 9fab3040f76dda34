// The program when its standard output or error is closed, its reader goes away or its terminal
// hangs up: it ends by itself, keeps every record stored and never writes console text into a file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "program_runner.h"
#include "record_files.h"
#include "robustness_support.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

class Output : public ::testing::Test {
 protected:
  // Runs the program through the shell, so that redirections can close its descriptors.
  RunResult run_redirected(const std::string& redirection, const std::string& input,
                           std::optional<rlim_t> file_size_limit = std::nullopt) {
    RunOptions options;
    options.arguments = {"-c", "exec \"$0\" " + redirection, built_program().string()};
    options.input = input;
    options.folder = folder_.path();
    options.timeout_seconds = 10;
    options.file_size_limit = file_size_limit;
    return run_program("/bin/sh", options);
  }
  // Every stored record is one of the applicants, in the order typed, and at least `least` are.
  void expect_typed_prefix(const std::vector<Applicant>& applicants, std::size_t least) {
    const std::string stored = read_file(folder_ / "student");
    EXPECT_TRUE(is_record_prefix(stored, bytes_of(records_of(applicants))))
        << "student file of " << stored.size() << " bytes is not whole typed records";
    EXPECT_GE(stored.size() / sizeof(StudentRecord), least);
  }
  TempFolder folder_;
};

TEST_F(Output, ClosedStandardOutputNeverLandsInADataFile) {
  // Enough applicants for the console to flush while the student file is open.
  const std::vector<Applicant> applicants = numbered_applicants('C', 400);
  RunResult result = run_redirected(">&-", "1\n2\n" + registration_answers(applicants) + "8\n0\n");
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "admission: cannot write to standard output\n");
  expect_typed_prefix(applicants, 1);
}

TEST_F(Output, ClosedStandardErrorNeverLandsInADataFile) {
  // The student file, opened first, would take descriptor 2, and the report of the eligibility
  // file that cannot be opened (a folder of that name) would be written over its first record.
  std::vector<StudentRecord> students;
  for (int i = 0; i < 30; ++i) students.push_back(make_student("S", i, marks_for(60), 1 + i % 3));
  write_file(folder_ / "student", bytes_of(students));
  std::filesystem::create_directory(folder_ / "elig_sc");
  RunResult result = run_redirected("2>&-", "1\n3\n8\n0\n");
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(folder_ / "student"), bytes_of(students));
  EXPECT_EQ(read_file(folder_ / "eligcom").size(), 52u * 10);
}

}  // namespace
}  // namespace admission::testing
