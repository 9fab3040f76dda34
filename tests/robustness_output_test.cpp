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
    // The answers come from a file, which is always ready to read: the console then holds its
    // output until 64 KiB have gathered, whatever the machine's load, instead of flushing
    // whenever a pipe happens to be empty.
    write_file(answers_.path() / "answers", input);
    RunOptions options;
    options.arguments = {"-c", "exec \"$0\" " + redirection + " < \"$1\"", built_program().string(),
                         (answers_.path() / "answers").string()};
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

// A program on the slave side of a pseudo-terminal whose master the test holds.
class PseudoTerminal {
 public:
  // With controlling false the slave is opened without becoming the controlling terminal,
  // so a hang-up shows up only as failing reads and writes, not as SIGHUP.
  bool start(const std::filesystem::path& folder, bool controlling) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const char* slave_name = ptsname(master_);
    if (slave_name == nullptr) return false;
    std::string slave = slave_name;
    std::string program = built_program().string();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR | (controlling ? 0 : O_NOCTTY));
      if (fd < 0 || chdir(folder.c_str()) != 0) _exit(126);
      if (controlling) ioctl(fd, TIOCSCTTY, 0);
      for (int standard = 0; standard < 3; ++standard) dup2(fd, standard);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }
  ~PseudoTerminal() {
    hang_up();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void send(std::string_view text) { static_cast<void>(write(master_, text.data(), text.size())); }
  // Waits until the terminal has shown text at least count times.
  bool wait_for(std::string_view text, std::size_t count = 1, double timeout_seconds = 5) {
    return read_until(master_, out_, text, count, timeout_seconds);
  }
  void hang_up() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  std::optional<int> wait_exit(double timeout_seconds) { return wait_for_exit(pid_, timeout_seconds); }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string out_;
};

TEST_F(Output, TerminalThatHangsUpEndsTheProgramWithinASecond) {
  const std::vector<Applicant> applicants = numbered_applicants('T', 2);
  for (bool controlling : {true, false}) {
    SCOPED_TRACE(controlling ? "controlling terminal" : "terminal without control");
    std::filesystem::remove(folder_ / "student");
    PseudoTerminal terminal;
    if (!terminal.start(folder_.path(), controlling)) GTEST_SKIP() << "no pseudo-terminal can be made here";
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
