// The whole program run in a fresh folder: title, menu, dispatch, end of input and arguments.
#include <gtest/gtest.h>

#include "program_test.h"
#include "screen_texts.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

// Plays whole sessions against the built program with scripted input and arguments, then checks
// the output, error text, exit status and time-out in RunResult. The expected output is joined
// from the shared texts start, menu, criteria_shown and closing_screen, in the order the input
// should bring them up. A script reaches the menu by giving the title pause a number; after that,
// 8 brings the closing screen.
class ShellProgram : public ProgramTest {
 protected:
  RunResult run(const std::string& input, std::vector<std::string> arguments = {}) {
    return run_input(input, std::move(arguments));
  }
};

TEST_F(ShellProgram, TitleMenuAndClosingScreens) {
  RunResult result = run("5\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + closing_screen);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(ShellProgram, TitlePauseWaitsForANumber) {
  // Enter alone and empty lines do not end the pause; a line without a number repeats its prompt.
  const std::string prompt = " \n\n\n\t\t     press any number and 'ENTER' to continue: ";
  RunResult result = run("\n\n  \nabc\n7\n8\n0\n");
  EXPECT_EQ(result.out, start + prompt + menu + closing_screen);
}

TEST_F(ShellProgram, ChoicesOutsideTheMenuWriteItAgain) {
  // The menu is expected five times: once after the 1, then again for 0, 9, -1 and 2147483647, the
  // largest 32-bit int. The 3 shares its line with the 8 and must not bring the menu back.
  RunResult result = run("1\n0\n9\n-1\n2147483647\n8 3\n");
  EXPECT_EQ(result.out, start + menu + menu + menu + menu + menu + closing_screen);
}

TEST_F(ShellProgram, TwoChoicesOnOneLine) {
  RunResult result = run("1\n4 4\n8\n1\n");
  EXPECT_EQ(result.out,
            start + menu + criteria_shown(0, 0, 0) + menu + criteria_shown(0, 0, 0) + menu + closing_screen);
}

TEST_F(ShellProgram, BadChoiceLineIsDroppedAndThePromptRepeated) {
  // The 4 behind the bad word must go with its line; if it were still read, the criteria would
  // appear. Only the prompt is repeated, not the whole menu.
  RunResult result = run("1\nfour 4\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + "\n\n\t\tEnter your  choice : " + closing_screen);
}

TEST_F(ShellProgram, EndOfInputEndsTheProgram) {
  struct Case {
    const char* input;
    std::string out;
  };
  // A final 8 without its newline still counts as a choice, while a lone minus sign ends before
  // any digit and adds nothing.
  const Case cases[] = {
      {"", start},
      {"1\n", start + menu},
      {"1\n4\n", start + menu + criteria_shown(0, 0, 0) + menu},
      {"1\n8\n", start + menu + closing_screen},
      {"1\n8", start + menu + closing_screen},
      // A last line without a number: its prompt is written again, then the input ends.
      {"1\nabc\n", start + menu + "\n\n\t\tEnter your  choice : "},
      {"x y\n", start + " \n\n\n\t\t     press any number and 'ENTER' to continue: "},
      // The input ends inside that line: nothing more is written.
      {"1\nabc", start + menu},
      {"1\n-", start + menu},
  };
  for (const Case& c : cases) {
    RunResult result = run(c.input);
    EXPECT_EQ(result.out, c.out) << c.input;
    EXPECT_EQ(result.exit_status, 0) << c.input;
    EXPECT_FALSE(result.timed_out) << c.input;
  }
}

TEST_F(ShellProgram, InputCutAfterAnyByteEndsWithinASecond) {
  const std::string script = "1\n0\n4 4\n6\n5\n1\n7\n2\n3\n2\n1\nAsha\n1 2 3 4 5 6 1\nn\n8\n1\n";
  // The bound is inclusive, so both empty input and the uncut script are tried.
  for (std::size_t cut = 0; cut <= script.size(); ++cut) {
    RunOptions options;
    options.input = script.substr(0, cut);
    options.timeout_seconds = 1;
    RunResult result = run_with(built_program(), options);
    EXPECT_FALSE(result.timed_out) << cut;
    EXPECT_EQ(result.exit_status, 0) << cut;
  }
}

TEST_F(ShellProgram, HelpVersionAndBadArguments) {
  RunResult help = run("", {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // With position 0, rfind can match only at the very start, so a result of 0 means the output
  // begins with this text.
  EXPECT_EQ(help.out.rfind("Usage: admission [--help | --version]\n", 0), 0u);
  RunResult version = run("", {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("admission ", 0), 0u);
  // An unknown option, a bare word, and two options that are accepted alone but not together.
  for (std::vector<std::string> bad : {std::vector<std::string>{"-x"}, {"menu"}, {"--help", "--version"}}) {
    RunResult result = run("8\n", bad);
    EXPECT_EQ(result.exit_status, 2) << bad[0];
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Usage: admission"), std::string::npos);
  }
}

}  // namespace
}  // namespace admission::testing
