// The program when its standard output or error is closed, its reader goes away or its terminal
// hangs up: it ends by itself, keeps every record stored and never writes console text into a file.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "program_test.h"
#include "record_files.h"
#include "robustness_support.h"
#include "terminal_runner.h"

namespace admission::testing {
namespace {

class Output : public ProgramTest {
 protected:
  // Runs the program through the shell, so that redirections can close its descriptors.
  RunResult run_redirected(const std::string& redirection, const std::string& input,
                           std::optional<rlim_t> file_size_limit = std::nullopt) {
    // The answers come from a file, which is always ready to read: the console then holds its
    // output until 64 KiB have gathered, whatever the machine's load, instead of flushing
    // whenever a pipe happens to be empty.
    write_file(answers_.path() / "answers", input);
    RunOptions options;
    options.arguments = {"-c", "exec \"$0\" " + redirection + " < \"$1\"", built_program().string(),
                         (answers_.path() / "answers").string()};
    options.file_size_limit = file_size_limit;
    return run_with("/bin/sh", options);
  }
  // Every stored record is one of the applicants, in the order typed, and at least `least` are.
  void expect_typed_prefix(const std::vector<Applicant>& applicants, std::size_t least) {
    const std::string stored = read_file(folder_ / "student");
    EXPECT_TRUE(is_record_prefix(stored, bytes_of(records_of(applicants))))
        << "student file of " << stored.size() << " bytes is not whole typed records";
    EXPECT_GE(stored.size() / sizeof(StudentRecord), least);
  }
  TempFolder answers_;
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

TEST_F(Output, ReaderThatExitsEndsRegistration) {
  const std::vector<Applicant> applicants = numbered_applicants('R', 3);
  RunningProgram program(built_program(), folder_.path());
  program.send("1\n2\n1\n" + applicants[0].typed() + "\n");
  ASSERT_TRUE(program.wait_for("(y/n)"));
  program.close_output();
  program.send("y\n" + applicants[1].typed() + "\ny\n");
  program.send(applicants[2].typed() + "\ny\n");
  std::optional<int> status = program.wait_exit(2);
  ASSERT_TRUE(status) << "still running after its reader went away";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  expect_typed_prefix(applicants, 1);
}

TEST_F(Output, TerminalThatHangsUpEndsTheProgramWithinASecond) {
  const std::vector<Applicant> applicants = numbered_applicants('T', 2);
  for (bool controlling : {true, false}) {
    SCOPED_TRACE(controlling ? "controlling terminal" : "terminal without control");
    std::filesystem::remove(folder_ / "student");
    TerminalOptions options;
    options.controlling = controlling;
    TerminalProgram terminal(built_program(), folder_.path(), options);
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be made here";
    ASSERT_TRUE(terminal.wait_for("to continue: "));
    terminal.send("1\n2\n1\n" + applicants[0].typed() + "\n");
    ASSERT_TRUE(terminal.wait_for("(y/n)"));
    terminal.send("y\n" + applicants[1].typed() + "\n");
    ASSERT_TRUE(terminal.wait_for("(y/n)", 2));
    terminal.hang_up();
    std::optional<int> status = terminal.wait_exit(1);
    ASSERT_TRUE(status) << "still running a second after the hang-up";
    // The hang-up signal may end it, or the failing reads and writes; nothing else may.
    if (WIFSIGNALED(*status)) {
      EXPECT_EQ(WTERMSIG(*status), SIGHUP);
    } else {
      EXPECT_TRUE(WEXITSTATUS(*status) == 0 || WEXITSTATUS(*status) == 1) << WEXITSTATUS(*status);
    }
    EXPECT_EQ(read_file(folder_ / "student"), bytes_of(records_of(applicants)));
  }
}

}  // namespace
}  // namespace admission::testing
