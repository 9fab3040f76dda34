// Replacing a file whole, interrupted by a signal while the temporary file exists: the temporary
// file goes, the old file stays, and the signal then takes the course it had before.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "records/records.h"
#include "records/replace_file.h"
#include "temp_folder.h"

namespace admission {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool temporary_file_exists() {
  for (const std::string& name : entries()) {
    if (name.starts_with("target.")) return true;
  }
  return false;
}

// What a program may have done with the signal before the replacement began.
enum class Before { Default, Ignored, OwnHandler };

void own_handler(int) { _exit(3); }

class InterruptedReplacement : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.enter();
    write_file("target", "the old contents\n");
  }

  // Replaces "target" in a child process with bytes enough that writing and syncing them takes a
  // while, and sends it the signal as soon as the temporary file shows. Its wait status.
  int replace_and_signal(int signal_number, Before before) {
    const std::string bytes(std::size_t{48} << 20, 'n');
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (before == Before::Ignored) signal(signal_number, SIG_IGN);
      if (before == Before::OwnHandler) signal(signal_number, own_handler);
      _exit(replace_file("target", bytes, 0600) ? 1 : 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!temporary_file_exists() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  TempFolder folder_;
};

TEST_F(InterruptedReplacement, RemovesTheTemporaryFileAndEndsByTheSignal) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    const int status = replace_and_signal(signal_number, Before::Default);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(entries(), std::vector<std::string>{"target"});
    EXPECT_EQ(read_file("target"), "the old contents\n");
  }
}

TEST_F(InterruptedReplacement, HandsTheSignalOnToTheProgramsOwnHandler) {
  const int status = replace_and_signal(SIGTERM, Before::OwnHandler);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file("target"), "the old contents\n");
}

TEST_F(InterruptedReplacement, AnIgnoredSignalStaysIgnored) {
  const int status = replace_and_signal(SIGHUP, Before::Ignored);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file("target").size(), std::size_t{48} << 20);
}

}  // namespace
}  // namespace admission
