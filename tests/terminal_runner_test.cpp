// The pseudo-terminal runner itself, on small shell programs: the whole-program tests can trust
// a wait, a quiet screen, a hang-up or a stop only as far as these hold.
#include "terminal_runner.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace admission::testing {
namespace {

// Runs short /bin/sh scripts through TerminalProgram and checks both the exact text its terminal
// showed and the raw wait status at the end. Most tests wait for a known prompt before they type,
// signal or hang up, because that prompt proves the script has got that far. Where a test checks
// the end, it first drains the terminal with read_to_end and then asks wait_exit. The helper here
// wraps a script as the arguments of "-c", with the terminal controlling and carrying all three
// standard streams unless asked otherwise.
TerminalOptions shell(const std::string& script, bool controlling = true, bool output_only = false) {
  TerminalOptions options;
  options.arguments = {"-c", script};
  options.controlling = controlling;
  options.output_only = output_only;
  return options;
}

TEST(TerminalRunner, QuietPromptIsOneThatWaitsForInput) {
  TerminalProgram program("/bin/sh", ".",
                          shell("printf 'name: '; read n; printf 'hello %s\\n' \"$n\"; "
                                "printf 'name: '; read n"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_until_quiet("name: ")) << program.shown();
  ASSERT_TRUE(program.send("Ann\n"));
  // The count covers everything shown since the start, so the second prompt needs 2. With 1 the
  // match would be the first prompt, ending at offset 6, and the echo of "Ann" would count as
  // output after it.
  ASSERT_TRUE(program.wait_until_quiet("name: ", 100, 2)) << program.shown();
  // The terminal echoes what is typed and ends each line with CR LF.
  EXPECT_EQ(program.shown(), "name: Ann\r\nhello Ann\r\nname: ");
  ASSERT_TRUE(program.send("Bo\n"));
  EXPECT_TRUE(program.read_to_end());
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(TerminalRunner, PromptIsNotQuietWhenMoreFollowsWithoutInput) {
  struct Case {
    const char* title;
    std::string script;
  };
  // Each script fails at a different step: text already behind the match, a read that gets "more"
  // within the quiet time, a read that finds the output ended rather than timing out, and a wait
  // that runs out with no match.
  const Case cases[] = {
      {"in the same write", "printf 'name: more'; read n"},
      {"a moment later", "printf 'name: '; sleep 0.05; printf more; read n"},
      {"the end of the output", "printf 'name: '"},
      {"never shown", "read n"},
  };
  for (const Case& c : cases) {
    TerminalProgram program("/bin/sh", ".", shell(c.script));
    // The 300 ms of quiet must outlast the script's 50 ms sleep, or "more" would come too late to
    // be noticed. The last 1 is the timeout in seconds, which the script that shows nothing uses
    // up.
    EXPECT_FALSE(program.wait_until_quiet("name: ", 300, 1, 1)) << c.title << ": " << program.shown();
  }
}

TEST(TerminalRunner, PromptMustComeAfterTheLastSendAndStayLast) {
  TerminalProgram program("/bin/sh", ".",
                          shell("printf 'name: '; read n; printf 'name: '; read n; "
                                "printf 'age: '; read a; printf 'age: '; sleep 0.05; printf more; read a"));
  ASSERT_TRUE(program.wait_for_prompt("name: ")) << program.shown();
  // Sending moves the mark to the end of what has been shown, so the first "name: " can't satisfy
  // the next wait and no count is needed.
  ASSERT_TRUE(program.send("Ann\n"));
  // The prompt again, after the echo of what was typed.
  EXPECT_TRUE(program.wait_for_prompt("name: ")) << program.shown();
  EXPECT_EQ(program.shown_since_send(), "Ann\r\nname: ");
  ASSERT_TRUE(program.send("Bo\n"));
  EXPECT_TRUE(program.wait_for_prompt("age: "));
  ASSERT_TRUE(program.send("7\n"));
  EXPECT_FALSE(program.wait_for_prompt("age: ", 300, 2)) << program.shown();
}

TEST(TerminalRunner, SettingsAreTheProgramsTerminals) {
  TerminalProgram program("/bin/sh", ".",
                          shell("stty -echo; printf 'ready: '; read n; stty echo; printf 'done: '; read n"));
  // The script turns echo off before it prints "ready: ", so once the prompt is seen the setting
  // is already in place.
  ASSERT_TRUE(program.wait_until_quiet("ready: "));
  std::optional<termios> quiet = program.settings();
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->c_lflag & ECHO, 0u);
  ASSERT_TRUE(program.send("x\n"));
  ASSERT_TRUE(program.wait_for_prompt("done: "));
  std::optional<termios> echoing = program.settings();
  ASSERT_TRUE(echoing);
  EXPECT_NE(echoing->c_lflag & ECHO, 0u);
  program.hang_up();
  EXPECT_FALSE(program.settings());
}

TEST(TerminalRunner, StandardStreamsAndControllingTerminalAsAsked) {
  // The subshell keeps a failed open of /dev/tty from ending the script before "exit 3". That open
  // succeeds only when the program has a controlling terminal.
  const std::string script =
      "test -t 0 && echo in; test -t 1 && echo out; test -t 2 && echo err >&2; "
      "(exec 3</dev/tty) 2>/dev/null && echo controlling; exit 3";
  struct Case {
    bool controlling;
    bool output_only;
    std::string shown;
  };
  const Case cases[] = {
      {true, false, "in\r\nout\r\nerr\r\ncontrolling\r\n"},
      {false, false, "in\r\nout\r\nerr\r\n"},
      {true, true, "out\r\ncontrolling\r\n"},
      {false, true, "out\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.controlling ? "controlling" : "not controlling") +
                 (c.output_only ? ", output only" : ""));
    TerminalProgram program("/bin/sh", ".", shell(script, c.controlling, c.output_only));
    EXPECT_TRUE(program.read_to_end());
    EXPECT_EQ(program.shown(), c.shown);
    std::optional<int> status = program.wait_exit();
    ASSERT_TRUE(status);
    // The status is in waitpid's encoding, not the bare exit code: on Linux an exit with 3 arrives
    // as 768, so it has to be unpacked.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
  }
}

TEST(TerminalRunner, StartsInTheFolderWithTheArguments) {
  TerminalOptions options;
  // After a "-c" script, sh takes the next argument as $0 and the one after as $1. "two words"
  // must arrive as a single argument.
  options.arguments = {"-c", "pwd; echo \"$0\" \"$1\"", "one", "two words"};
  TerminalProgram program("/bin/sh", "/tmp", options);
  EXPECT_TRUE(program.read_to_end());
  EXPECT_EQ(program.shown(), "/tmp\r\none two words\r\n");
}

TEST(TerminalRunner, HangUpSignalsOnlyTheProgramItControls) {
  for (bool controlling : {true, false}) {
    SCOPED_TRACE(controlling ? "controlling" : "not controlling");
    // A program that never reads, so that only the signal can end it.
    TerminalProgram program("/bin/sh", ".", shell("printf 'ready: '; exec sleep 30", controlling));
    ASSERT_TRUE(program.wait_until_quiet("ready: "));
    program.hang_up();
    EXPECT_FALSE(program.send("late\n"));
    // Without a controlling terminal no signal comes and sleep runs on, so a short wait is enough
    // to show it; the destructor then kills the group.
    std::optional<int> status = program.wait_exit(controlling ? 5 : 0.3);
    if (controlling) {
      ASSERT_TRUE(status);
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    } else {
      EXPECT_FALSE(status) << *status;
    }
  }
}

TEST(TerminalRunner, StopAndContinueByKeyOrSignalThenEndOfInput) {
  TerminalProgram program("/bin/sh", ".", shell("printf 'ready: '; exec cat"));
  ASSERT_TRUE(program.wait_until_quiet("ready: "));
  // Ctrl-Z typed at the terminal stops the foreground group, as SIGTSTP sent to it does.
  ASSERT_TRUE(program.send("\x1a"));
  EXPECT_TRUE(program.wait_stopped());
  // Continuing makes no report, since the keeper waits only for stops and the end. The next
  // wait_stopped can therefore be met only by the SIGTSTP below.
  ASSERT_TRUE(program.signal_group(SIGCONT));
  ASSERT_TRUE(program.signal_group(SIGTSTP));
  EXPECT_TRUE(program.wait_stopped());
  ASSERT_TRUE(program.signal_group(SIGCONT));
  ASSERT_TRUE(program.send("abc\n"));
  // The echo, then cat's copy.
  EXPECT_TRUE(program.wait_for("abc\r\n", 2)) << program.shown();
  // Ctrl-D at the start of a line ends the input.
  ASSERT_TRUE(program.send("\x04"));
  EXPECT_TRUE(program.read_to_end());
  EXPECT_EQ(program.wait_exit(), 0);
  // wait_exit has stored the final status and cleared the pid, so this returns at once without
  // using its timeout, and signal_group refuses without calling kill.
  EXPECT_FALSE(program.wait_stopped(0.1));
  EXPECT_FALSE(program.signal_group(SIGCONT));
}

}  // namespace
}  // namespace admission::testing
