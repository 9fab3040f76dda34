// Replacing a file whole, interrupted by a signal while the new file is written: nothing but the old
// file stays, and the signal takes the course it had before; and the leftovers of a kill.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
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

const std::size_t new_size = std::size_t{48} << 20;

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
  // while, and sends it the signal after `delay`. Its wait status; the folder must then hold the
  // old target or the new one, whole, and nothing else.
  int replace_and_signal(int signal_number, Before before, std::chrono::milliseconds delay) {
    const std::string bytes(new_size, 'n');
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (before == Before::Ignored) signal(signal_number, SIG_IGN);
      if (before == Before::OwnHandler) signal(signal_number, own_handler);
      // The signal's course is set: the delay counts from here.
      static_cast<void>(write(ready[1], "r", 1));
      _exit(replace_file("target", bytes, 0600) ? 1 : 0);
    }
    close(ready[1]);
    char byte = 0;
    static_cast<void>(read(ready[0], &byte, 1));
    close(ready[0]);
    std::this_thread::sleep_for(delay);
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(entries(), std::vector<std::string>{"target"});
    const std::string left = read_file("target");
    EXPECT_TRUE(left == "the old contents\n" || left == bytes) << left.size() << " bytes";
    return status;
  }

  TempFolder folder_;
};

const std::chrono::milliseconds delays[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(5),
                                            std::chrono::milliseconds(20), std::chrono::milliseconds(60)};

// The new contents have no name while they are written and synced: a signal that ends the program,
// SIGKILL included, leaves nothing beside the old file.
TEST_F(InterruptedReplacement, LeavesTheOldFileAloneAndEndsByTheSignal) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
    for (const std::chrono::milliseconds delay : delays) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + " after " + std::to_string(delay.count()) + " ms");
      write_file("target", "the old contents\n");
      const int status = replace_and_signal(signal_number, Before::Default, delay);
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal_number);
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);  // it was done before the signal came
        EXPECT_EQ(read_file("target").size(), new_size);
      }
    }
  }
}

TEST_F(InterruptedReplacement, HandsTheSignalOnToTheProgramsOwnHandler) {
  for (const std::chrono::milliseconds delay : delays) {
    SCOPED_TRACE(delay.count());
    write_file("target", "the old contents\n");
    const int status = replace_and_signal(SIGTERM, Before::OwnHandler, delay);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  }
}

TEST_F(InterruptedReplacement, AnIgnoredSignalStaysIgnored) {
  const int status = replace_and_signal(SIGHUP, Before::Ignored, std::chrono::milliseconds(5));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("target").size(), new_size);
}

// A copy that a kill between naming and renaming left is removed by name; nothing else is.
TEST(ReplacementLeftovers, OnlyRegularFilesOfThisUserNamedAsAReplacementGo) {
  TempFolder folder;
  folder.enter();
  for (const char* name : {"target", "target.Ab12Cd", "target.abcdef", "target.notes", "target.Ab12C",
                           "target.Ab12Cde", "other.Ab12Cd"}) {
    write_file(name, "x");
  }
  ASSERT_EQ(mkdir("target.Dir123", 0700), 0);
  ASSERT_EQ(symlink("target", "target.Lnk123"), 0);
  std::vector<std::string> removed = remove_replacement_leftovers("target");
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"target.Ab12Cd", "target.abcdef"}));
  EXPECT_EQ(entries(), (std::vector<std::string>{"other.Ab12Cd", "target", "target.Ab12C", "target.Ab12Cde",
                                                 "target.Dir123", "target.Lnk123", "target.notes"}));
}

}  // namespace
}  // namespace admission
