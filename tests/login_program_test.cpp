// The administrator's login and admission-setup, run as built programs in a fresh folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include "program_test.h"
#include "record_files.h"
#include "screen_texts.h"
#include "temp_folder.h"
#include "terminal_runner.h"

namespace admission::testing {
namespace {

// Checks the built admission and admission-setup programs from outside, by what they print, their
// exit status and the files they leave. Setup normally runs first: it writes admin.conf, which the
// login behind menu choice 1 needs, and an empty criteria file, which the answers after a
// successful login fill. Piped tests send a whole script ahead and compare the output exactly,
// while terminal tests answer prompt by prompt and look for pieces of the screen. State passes
// between runs through the folder, so tests replace or spoil its files between one run and the
// next.
const std::string missing_settings =
    "admission: cannot read admin.conf: No such file or directory; run admission-setup in this folder\n";
const std::string malformed_settings =
    "admission: admin.conf is not valid; run admission-setup in this folder\n";

const std::string good_setup = "admin\ns3cret\ns3cret\n";
const std::string setup_report =
    "admission-setup: wrote admin.conf for administrator admin\n"
    "admission-setup: created an empty criteria file, so criteria entered later are kept\n";

// Scripts given to admission are passed on unchanged, so they must open with a 1 for the start
// screen before the first menu choice. They close with 8 to leave the menu and 1 to answer the
// closing screen.
class LoginProgram : public ProgramTest {
 protected:
  RunResult setup(const std::string& input, std::vector<std::string> arguments = {}) {
    return run_built("admission-setup", input, std::move(arguments));
  }
  RunResult admission(const std::string& input) { return run_built("admission", input); }

  // Prepares the folder with the administrator "admin" and the password "s3cret".
  void SetUpAdmin(const std::string& input = good_setup) {
    RunResult result = setup(input);
    // A fatal assertion returns from this helper only, not from the calling test, so a test
    // carries on after a failed setup and its later failures may stem from this one.
    ASSERT_EQ(result.exit_status, 0) << result.err;
  }

  // Every file of the folder, back to back, to look for words that must not be stored.
  std::string all_file_bytes() const {
    std::string all;
    // Joins the files named by entries(), so a file that a program unexpectedly creates there is
    // searched as well.
    for (const std::string& name : entries()) all += file(name);
    return all;
  }
  unsigned mode_of(const std::string& name) const {
    // The keyword struct is needed because stat is also the name of the function called below. The
    // braces zero the result, so a failed call yields mode 0 beside the reported failure.
    struct stat status {};
    EXPECT_EQ(stat((folder_ / name).c_str(), &status), 0) << name;
    // Drops the file type and keeps the permission, set-id and sticky bits, so comparing with 0600
    // also rules out those special bits.
    return status.st_mode & 07777;
  }
};

// Types each answer at the terminal once its prompt has shown as often as the step says; false at
// the first prompt that does not show.
struct TerminalStep {
  std::string prompt;
  // Counted from the start of the session, not from the previous step: the second showing of a
  // prompt is awaited with 2.
  std::size_t count;
  std::string answer;
};

bool play(TerminalProgram& terminal, const std::vector<TerminalStep>& steps) {
  for (const TerminalStep& step : steps) {
    // Waiting comes before sending, since text typed too early could be echoed before the program
    // has switched the echo off. The first failure stops the script, because later answers would
    // go to the wrong prompts.
    if (!terminal.wait_for(step.prompt, step.count) || !terminal.send(step.answer)) return false;
  }
  return true;
}

// --- The login --------------------------------------------------------------------------------

TEST_F(LoginProgram, RightLoginEntersAndStoresTheCriteria) {
  SetUpAdmin();
  // The six numbers are typed stream by stream, percentage and then seats: 60 40, 50 35, 45 30.
  // The file holds the three percentages first and the seats after them, hence 60, 50, 45, 40, 35,
  // 30 below, while choice 4 shows the percentages alone.
  RunResult result = admission("1\n1\nadmin\ns3cret\n60 40 50 35 45 30\n4\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + login_prompts + criteria_prompts + menu + criteria_shown(60, 50, 45) +
                            menu + closing_screen);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(folder_ / "criteria"), bytes_of(CriteriaRecord{60, 50, 45, 40, 35, 30}));
}

TEST_F(LoginProgram, CriteriaAreKeptForTheNextRun) {
  SetUpAdmin();
  admission("1\n1\nadmin\ns3cret\n60 40 50 35 45 30\n8\n1\n");
  // This run goes straight to choice 4 without a login, so the figures it shows can only come from
  // the criteria file the first run left.
  RunResult result = admission("1\n4\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + criteria_shown(60, 50, 45) + menu + closing_screen);
}

struct LoginCase {
  const char* name;
  // Must end with a line end, because the tests append the next answers directly to it.
  std::string typed;  // what follows the menu choice 1
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class AcceptedLogin : public LoginProgram, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(AcceptedLogin, WordsAreFoundWhereverTheBlanksPutThem) {
  SetUpAdmin();
  // The criteria follow at once, so blanks or a line end left over from the login must not disturb
  // the first number. A case passes only if 60 is still read as the first percentage.
  RunResult result = admission("1\n1\n" + GetParam().typed + "60 40 50 35 45 30\n4\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + login_prompts + criteria_prompts + menu + criteria_shown(60, 50, 45) +
                            menu + closing_screen);
  EXPECT_EQ(read_file(folder_ / "criteria"), bytes_of(CriteriaRecord{60, 50, 45, 40, 35, 30}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedLogin,
    ::testing::Values(LoginCase{"OneWordALine", "admin\ns3cret\n"},
                      LoginCase{"BothWordsOnOneLine", "admin s3cret\n"},
                      LoginCase{"BlanksAndEmptyLinesFirst", "\n  \n\tadmin\n\n \t s3cret\n"},
                      LoginCase{"BlankAfterThePassword", "admin\ns3cret \n"},
                      LoginCase{"TabAfterThePassword", "admin\ns3cret\t\n"}),
    [](const ::testing::TestParamInfo<LoginCase>& param) { return std::string(param.param.name); });

class RejectedLogin : public LoginProgram, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(RejectedLogin, BothMessagesAndTheMenuAgain) {
  SetUpAdmin();
  // No criteria numbers are sent, since a refused login asks for none and the numbers would be
  // taken as menu choices.
  RunResult result = admission("1\n1\n" + GetParam().typed + "8\n1\n");
  // The password prompt is written and a password read whatever the user name was.
  EXPECT_EQ(result.out, start + menu + login_prompts + rejection + menu + closing_screen);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  // Still the empty file made by setup: a refused login stores nothing.
  EXPECT_EQ(read_file(folder_ / "criteria"), "");
}

// The near misses differ in letter case, by a missing end or by an added one, so a comparison that
// ignored case or stopped early would fail here. The long words also show that nothing of them is
// left for the menu: leftovers would add output between the rejection and the closing screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedLogin,
    ::testing::Values(
        LoginCase{"WrongUser", "root\ns3cret\n"}, LoginCase{"WrongPassword", "admin\nsecret\n"},
        LoginCase{"UserInCapitals", "ADMIN\ns3cret\n"}, LoginCase{"UserCapitalised", "Admin\ns3cret\n"},
        LoginCase{"PasswordInCapitals", "admin\nS3CRET\n"}, LoginCase{"UserPrefix", "admi\ns3cret\n"},
        LoginCase{"UserExtension", "admin1\ns3cret\n"}, LoginCase{"PasswordPrefix", "admin\ns3cre\n"},
        LoginCase{"PasswordExtension", "admin\ns3cret1\n"}, LoginCase{"WordsSwapped", "s3cret\nadmin\n"},
        LoginCase{"UserOf10Characters", "admin67890\ns3cret\n"},
        LoginCase{"PasswordOf11Characters", "admin\ns3cret78901\n"},
        LoginCase{"UserOf100Characters", std::string(100, 'a') + "\ns3cret\n"},
        LoginCase{"PasswordOf100Characters", "admin\n" + std::string(100, 's') + "\n"},
        LoginCase{"PasswordOf1000Characters", "admin\n" + std::string(1000, 's') + "\n"},
        LoginCase{"PasswordIsTheHash", "admin\n$y$j9T$\n"}),
    [](const ::testing::TestParamInfo<LoginCase>& param) { return std::string(param.param.name); });

TEST_F(LoginProgram, NineCharacterWordsAreComparedWhole) {
  // Both words have nine characters, the longest that setup accepts, so a login that cut its input
  // at nine would show up in the cases below.
  SetUpAdmin("abcdefghi\npass12345\npass12345\n");
  struct Case {
    std::string typed;
    bool admitted;
  };
  // With the input cut at nine, abcdefghij would become abcdefghi and be admitted wrongly. Words
  // of 10 and 11 characters are tried on both sides, and words of eight check that a mere prefix
  // is not enough.
  const Case cases[] = {
      {"abcdefghi pass12345\n", true},    {"abcdefghij pass12345\n", false},
      {"abcdefghijk pass12345\n", false}, {"abcdefghi pass123456\n", false},
      {"abcdefghi pass1234567\n", false}, {"abcdefgh pass12345\n", false},
      {"abcdefghi pass1234\n", false},
  };
  for (const Case& c : cases) {
    // Only an admitted login asks for criteria. After a refusal the menu would read these numbers
    // as choices and spoil the expected output.
    std::string criteria = c.admitted ? "1 2 3 4 5 6\n" : "";
    RunResult result = admission("1\n1\n" + c.typed + criteria + "8\n1\n");
    std::string after_login = c.admitted ? criteria_prompts : rejection;
    EXPECT_EQ(result.out, start + menu + login_prompts + after_login + menu + closing_screen) << c.typed;
  }
}

TEST_F(LoginProgram, PasswordLineEndIsTakenSoTheNextChoiceComesFromTheNextLine) {
  SetUpAdmin();
  // The blank after the wrong password and the line end must both be gone before the menu reads 4.
  // The criteria file is still empty here, and that is shown as three zeros.
  RunResult result = admission("1\n1\nadmin\nwrong \n4\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + login_prompts + rejection + menu + criteria_shown(0, 0, 0) + menu +
                            closing_screen);
}

TEST_F(LoginProgram, EveryChoiceOneAsksAgain) {
  SetUpAdmin();
  // One run with an accepted, a refused and again an accepted login, so an earlier success must
  // not let a later attempt through.
  RunResult result = admission(
      "1\n1\nadmin\ns3cret\n1 2 3 4 5 6\n1\nadmin\nwrong\n1\nadmin\ns3cret\n60 40 50 35 45 30\n4\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + login_prompts + criteria_prompts + menu + login_prompts + rejection +
                            menu + login_prompts + criteria_prompts + menu + criteria_shown(60, 50, 45) +
                            menu + closing_screen);
  // Exactly one record with the last figures: the second entry replaces 1 2 3 4 5 6 instead of
  // being added after it.
  EXPECT_EQ(read_file(folder_ / "criteria"), bytes_of(CriteriaRecord{60, 50, 45, 40, 35, 30}));
}

TEST_F(LoginProgram, EndOfInputInTheLoginEndsTheProgramSilently) {
  SetUpAdmin();
  struct Case {
    std::string input;
    std::string out;
  };
  const std::string user_prompt = "\n\n   Enter user name : ";
  // The output stops at the prompt that was waiting. Blank lines do not count as a user name, so
  // the password prompt is missing in the first two cases; once a name is read, both prompts are
  // there.
  const Case cases[] = {
      {"1\n1\n", start + menu + user_prompt},
      {"1\n1\n  \n\n", start + menu + user_prompt},
      {"1\n1\nadmin\n", start + menu + login_prompts},
      {"1\n1\nadmin \n \n", start + menu + login_prompts},
      // The right words, but the input ends where the line end should be.
      {"1\n1\nadmin\ns3cret", start + menu + login_prompts},
      {"1\n1\nadmin\nwrong", start + menu + login_prompts},
  };
  for (const Case& c : cases) {
    RunResult result = admission(c.input);
    EXPECT_EQ(result.out, c.out) << c.input;
    EXPECT_EQ(result.err, "") << c.input;
    EXPECT_EQ(result.exit_status, 0) << c.input;
    // A login cut short leaves the criteria file empty, even where both words were right.
    EXPECT_EQ(read_file(folder_ / "criteria"), "") << c.input;
  }
}

TEST_F(LoginProgram, MissingSettingsRejectEveryLoginAndSaySoEachTime) {
  // Setup has not run here, so the folder starts empty. The screen shows the same rejection as for
  // wrong words, and the reason goes to the error output, once for each of the two attempts.
  RunResult result = admission("1\n1\nadmin\ns3cret\n1\nadmin\ns3cret\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + login_prompts + rejection + menu + login_prompts + rejection + menu +
                            closing_screen);
  EXPECT_EQ(result.err, missing_settings + missing_settings);
  EXPECT_EQ(result.exit_status, 0);
  // The refused logins must not create a settings or criteria file themselves.
  EXPECT_TRUE(entries().empty());
}

TEST_F(LoginProgram, UnusableSettingsRejectTheRightWords) {
  SetUpAdmin();
  // The cases are built from a file that does work, so each one differs from it only in the
  // described way. It has two lines, the user and the hash, and the first line end is where they
  // are split.
  const std::string good = read_file(folder_ / "admin.conf");
  struct Case {
    const char* what;
    std::string contents;
  };
  // The words typed are right in each case, so only the form of the file can cause the refusal.
  // The clear password equals the typed one but is not a hash, and the last case has one blank too
  // many before the name.
  const Case cases[] = {
      {"empty", ""},
      {"user only", good.substr(0, good.find('\n') + 1)},
      {"hash only", good.substr(good.find('\n') + 1)},
      {"third line", good + "admin_user = admin\n"},
      {"clear password", "admin_user = admin\nadmin_password_hash = s3cret\n"},
      {"blanks around the name", "admin_user =  admin\n" + good.substr(good.find('\n') + 1)},
  };
  for (const Case& c : cases) {
    write_file(folder_ / "admin.conf", c.contents);
    RunResult result = admission("1\n1\nadmin\ns3cret\n8\n1\n");
    EXPECT_EQ(result.out, start + menu + login_prompts + rejection + menu + closing_screen) << c.what;
    EXPECT_EQ(result.err, malformed_settings) << c.what;
  }
  std::filesystem::remove(folder_ / "admin.conf");
  // A folder with this name exists but cannot be read as a file, so the message is the one for
  // unreadable settings with the system's reason, not the one for invalid contents.
  std::filesystem::create_directory(folder_ / "admin.conf");
  RunResult result = admission("1\n1\nadmin\ns3cret\n8\n1\n");
  EXPECT_EQ(result.out, start + menu + login_prompts + rejection + menu + closing_screen);
  EXPECT_EQ(result.err,
            "admission: cannot read admin.conf: Is a directory; run admission-setup in this folder\n");
}

TEST_F(LoginProgram, TypedWordsAreNeverWrittenAnywhere) {
  SetUpAdmin();
  // The wrong words have nine characters each, so they are within the length limit and a copy
  // would be found whole.
  RunResult refused = admission("1\n1\nintruder7\nGu3ssW0rd\n1\nadmin\nAn0th3rGu\n8\n1\n");
  RunResult admitted = admission("1\n1\nadmin\ns3cret\n1 2 3 4 5 6\n8\n1\n");
  // These two checks must stop the test on failure: if the runs had not reached the rejection and
  // the criteria questions, finding no typed word would prove nothing.
  ASSERT_EQ(refused.out, start + menu + login_prompts + rejection + menu + login_prompts + rejection + menu +
                             closing_screen);
  ASSERT_EQ(admitted.out, start + menu + login_prompts + criteria_prompts + menu + closing_screen);
  const std::string files = all_file_bytes();
  const std::vector<const std::string*> places = {&refused.out, &refused.err, &admitted.out, &admitted.err,
                                                  &files};
  // The user name admin is left out because admin.conf stores it openly.
  for (const std::string word : {"intruder7", "Gu3ssW0rd", "An0th3rGu", "s3cret"}) {
    for (const std::string* where : places) EXPECT_EQ(where->find(word), std::string::npos) << word;
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"admin.conf", "criteria"}));
}

// --- admission-setup --------------------------------------------------------------------------

TEST_F(LoginProgram, SetupWritesTheSettingsAndAnEmptyCriteriaFile) {
  RunResult result = setup(good_setup);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, setup_report);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(entries(), (std::vector<std::string>{"admin.conf", "criteria"}));
  EXPECT_EQ(mode_of("admin.conf"), 0600u);
  const std::string settings = read_file(folder_ / "admin.conf");
  const std::string head = "admin_user = admin\nadmin_password_hash = $y$";
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // settings begin with the head.
  ASSERT_EQ(settings.rfind(head, 0), 0u) << settings;
  const std::string hash = settings.substr(head.size());
  // The rest of the hash, then the one line end that closes the file.
  EXPECT_GT(hash.size(), 1u);
  // The first blank or line end must be the last character. That excludes blanks inside the hash,
  // a missing line end and a further line in one comparison.
  EXPECT_EQ(hash.find_first_of(" \t\n"), hash.size() - 1) << settings;
  EXPECT_EQ(settings.find("s3cret"), std::string::npos);
  EXPECT_EQ(read_file(folder_ / "criteria"), "");
}

TEST_F(LoginProgram, SetupAcceptsNineCharactersAndALastLineWithoutLineEnd) {
  // The repeated password ends with the input instead of a line end, and setup takes it. The login
  // differs: there, input ending right after the password ends the program.
  RunResult result = setup("abcdefghi\n!2345678$\n!2345678$");
  EXPECT_EQ(result.exit_status, 0) << result.err;
  RunResult login = admission("1\n1\nabcdefghi !2345678$\n1 2 3 4 5 6\n8\n1\n");
  EXPECT_EQ(login.out, start + menu + login_prompts + criteria_prompts + menu + closing_screen);
}

// Characters are counted, not bytes: nine of them in 13 bytes make a user name, and the login
// takes it whole. Lines made on Windows end in CR LF.
TEST_F(LoginProgram, SetupCountsCharactersAndTakesWindowsLineEnds) {
  // Six letters take one byte and three take two in UTF-8, so the nine characters fill 12 bytes. A
  // limit counted in bytes would refuse this name.
  const std::string user = "M\u00fcller\u00fcr\u00fc";
  RunResult result = setup(user + "\r\np\u00e4ss\u00e9\r\np\u00e4ss\u00e9\r\n");
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "admission-setup: wrote admin.conf for administrator " + user +
                "\nadmission-setup: created an empty criteria file, so criteria entered later are kept\n");
  EXPECT_EQ(file("admin.conf").rfind("admin_user = " + user + "\n", 0), 0u);
  RunResult login = admission("1\r\n1\r\n" + user + "\r\np\u00e4ss\u00e9\r\n1 2 3 4 5 6\r\n8\r\n1\r\n");
  EXPECT_EQ(login.out, start + menu + login_prompts + criteria_prompts + menu + closing_screen);
  // Numbers at odd places are percentages and those at even places are seats: 1 2 3 4 5 6 is
  // stored as 1, 3, 5 and then 2, 4, 6.
  EXPECT_EQ(file("criteria"), bytes_of(CriteriaRecord{1, 3, 5, 2, 4, 6}));
}

TEST_F(LoginProgram, SetupKeepsAnExistingCriteriaFile) {
  const std::string criteria = bytes_of(CriteriaRecord{60, 50, 45, 40, 35, 30});
  write_file(folder_ / "criteria", criteria);
  RunResult result = setup(good_setup);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out,
            "admission-setup: wrote admin.conf for administrator admin\n"
            "admission-setup: kept the existing criteria file\n");
  EXPECT_EQ(read_file(folder_ / "criteria"), criteria);
}

// Anything but a plain file in the criteria file's place keeps no criteria: setup says what it
// is and that criteria entered later will not be kept, and ends with status 1 once admin.conf is
// written.
TEST_F(LoginProgram, SetupSaysWhatStandsInTheCriteriaFilesPlace) {
  struct Case {
    const char* what;
    // Returns whether the object could be made at the given path; the test skips the case on
    // false.
    std::function<bool(const std::filesystem::path&)> make;
  };
  // The symbolic link points to a name that does not exist in the new folder, so a check that
  // followed the link would find nothing there. The expected message names the link itself.
  const Case cases[] = {
      {"a folder", [](const auto& at) { return mkdir(at.c_str(), 0700) == 0; }},
      {"a FIFO", [](const auto& at) { return mkfifo(at.c_str(), 0600) == 0; }},
      {"a socket", [](const auto& at) { return mknod(at.c_str(), S_IFSOCK | 0600, 0) == 0; }},
      {"a device", [](const auto& at) { return mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"a symbolic link", [](const auto& at) { return symlink("elsewhere", at.c_str()) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the objects apart. The program is started directly with
    // options, so that it runs there and not in the fixture's folder.
    TempFolder folder;
    // Making a device node usually needs extra privileges, so a case that cannot be set up is
    // reported and passed over instead of failing the test.
    if (!c.make(folder / "criteria")) {
      std::cout << "skipped " << c.what << ": cannot be made here (" << std::strerror(errno) << ")\n";
      continue;
    }
    RunOptions options;
    options.folder = folder.path();
    options.input = good_setup;
    const RunResult result = run_program(built_program("admission-setup"), options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "admission-setup: wrote admin.conf for administrator admin\n");
    EXPECT_EQ(result.err, "admission-setup: criteria is " + std::string(c.what) +
                              ", not a plain file: criteria entered later will not be kept; remove it and "
                              "run admission-setup again\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "admin.conf"));
  }
}

TEST_F(LoginProgram, SetupReplacesAnEarlierAdministrator) {
  SetUpAdmin();
  // Loosens the mode first, so the later check for 0600 shows that setup restricts the file itself
  // and does not carry over the mode it finds.
  std::filesystem::permissions(folder_ / "admin.conf", std::filesystem::perms(0644));
  const std::string first = read_file(folder_ / "admin.conf");
  RunResult result = setup("boss\nn3wpass\nn3wpass\n");
  EXPECT_EQ(result.exit_status, 0);
  const std::string second = read_file(folder_ / "admin.conf");
  EXPECT_NE(second, first);
  EXPECT_EQ(second.rfind("admin_user = boss\n", 0), 0u);
  EXPECT_EQ(mode_of("admin.conf"), 0600u);
  // Replacing the settings must leave no helper file behind in the folder.
  EXPECT_EQ(entries(), (std::vector<std::string>{"admin.conf", "criteria"}));
  // The old words are tried first and must be refused, then the new ones in the same run: the
  // earlier administrator is replaced, not joined by a second one.
  RunResult login = admission("1\n1\nadmin\ns3cret\n1\nboss\nn3wpass\n1 2 3 4 5 6\n8\n1\n");
  EXPECT_EQ(login.out, start + menu + login_prompts + rejection + menu + login_prompts + criteria_prompts +
                           menu + closing_screen);
}

struct RefusedSetup {
  const char* name;
  std::string input;
  // The complete error output, compared exactly, so a case with a second message would fail.
  std::string message;
};
void PrintTo(const RefusedSetup& c, std::ostream* out) { *out << c.name; }

class SetupRefusal : public LoginProgram, public ::testing::WithParamInterface<RefusedSetup> {};

const std::string bad_user = "admission-setup: the user name must be 1 to 9 characters without blanks\n";
const std::string bad_password = "admission-setup: the password must be 1 to 9 characters without blanks\n";
const std::string mismatch = "admission-setup: the passwords do not match\n";

TEST_P(SetupRefusal, SaysWhyAndWritesNothing) {
  const RefusedSetup& c = GetParam();
  RunResult result = setup(c.input);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.message);
  // Holds even where the user name was good and only the password failed: nothing is written until
  // the answers have been accepted.
  EXPECT_TRUE(entries().empty());
}

// Runs the same refused inputs over a finished setup, where a failed attempt must neither replace
// nor empty the files already there.
TEST_P(SetupRefusal, LeavesAnEarlierSetupAsItWas) {
  SetUpAdmin();
  const std::string settings = read_file(folder_ / "admin.conf");
  RunResult result = setup(GetParam().input);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(folder_ / "admin.conf"), settings);
  EXPECT_EQ(read_file(folder_ / "criteria"), "");
  EXPECT_EQ(entries(), (std::vector<std::string>{"admin.conf", "criteria"}));
}

// Cases with a bad password type it twice alike, so the rule and not a mismatch must be reported.
// A wrong second entry counts as a mismatch even when it is empty. The trailing tab belongs to the
// password here and breaks the rule, while the login takes such a tab as the end of the word.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupRefusal,
    ::testing::Values(
        RefusedSetup{"NoInput", "", "admission-setup: the input ended before the user name\n"},
        RefusedSetup{"EmptyUser", "\ns3cret\ns3cret\n", bad_user},
        RefusedSetup{"UserOf10Characters", "admin67890\ns3cret\ns3cret\n", bad_user},
        RefusedSetup{"UserWithBlank", "ad min\ns3cret\ns3cret\n", bad_user},
        RefusedSetup{"UserWithLeadingBlank", " admin\ns3cret\ns3cret\n", bad_user},
        // Only one carriage return before the line end belongs to the line end.
        RefusedSetup{"UserWithTwoCarriageReturns", "admin\r\r\ns3cret\ns3cret\n", bad_user},
        RefusedSetup{"UserWithCarriageReturnInside", "ad\rmin\ns3cret\ns3cret\n", bad_user},
        RefusedSetup{"UserOf10CharactersIn12Bytes", "M\u00fcller\u00fcr\u00fcx\ns3cret\ns3cret\n", bad_user},
        RefusedSetup{"EmptyPassword", "admin\n\n\n", bad_password},
        RefusedSetup{"PasswordOf10Characters", "admdz\nk5fzak8543\ne3lmow0881\n", bad_password},
        RefusedSetup{"PasswordWithBlank", "admin\ns3 cret\ns3 cret\n", bad_password},
        RefusedSetup{"PasswordWithTrailingTab", "admin\ns3cret\t\ns3cret\t\n", bad_password},
        RefusedSetup{"OnlyTheUser", "admin\n", "admission-setup: the input ended before the password\n"},
        RefusedSetup{"PasswordOnce", "admin\ns3cret\n",
                     "admission-setup: the input ended before the password was typed again\n"},
        RefusedSetup{"PasswordsDiffer", "admin\ns3cret\ns3creT\n", mismatch},
        RefusedSetup{"SecondIsAPrefix", "admin\ns3cret\ns3cre\n", mismatch},
        RefusedSetup{"SecondIsAnExtension", "admin\ns3cret\ns3cret1\n", mismatch},
        RefusedSetup{"SecondIsEmpty", "admin\ns3cret\n\n", mismatch}),
    [](const ::testing::TestParamInfo<RefusedSetup>& param) { return std::string(param.param.name); });

TEST_F(LoginProgram, SetupHelpVersionAndBadArguments) {
  RunResult help = setup("", {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("Usage: admission-setup [--help | --version]\n", 0), 0u);
  EXPECT_EQ(help.err, "");

  RunResult version = setup("", {"--version"});
  RunResult program_version = run_built("admission", "", {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // Cuts the program name off the other tool's answer and expects the same rest, so both must
  // report the same version without the test naming it.
  EXPECT_EQ(version.out, "admission-setup " + program_version.out.substr(std::strlen("admission ")));

  // The input would make a valid setup, so a run that ignored its arguments would leave files and
  // fail the last check. Of the two options given together, which are valid alone, the first is
  // the one named in the message.
  for (std::vector<std::string> bad : {std::vector<std::string>{"-x"}, {"admin"}, {"--help", "--version"}}) {
    RunResult result = setup(good_setup, bad);
    EXPECT_EQ(result.exit_status, 2) << bad[0];
    EXPECT_EQ(result.out, "") << bad[0];
    EXPECT_EQ(result.err, "admission-setup: unrecognized argument '" + bad[0] +
                              "'\nUsage: admission-setup [--help | --version]\n");
  }
  EXPECT_TRUE(entries().empty());
}

// --- At a terminal ----------------------------------------------------------------------------

TEST_F(LoginProgram, AtATerminalPasswordsAreNotEchoed) {
  TerminalProgram made(built_program("admission-setup"), folder_.path());
  ASSERT_TRUE(made.started());
  ASSERT_TRUE(play(
      made,
      {{"user name: ", 1, "admin\n"}, {"Password: ", 1, "pw12345\n"}, {"Password again: ", 1, "pw12345\n"}}))
      << made.shown();
  // The output is read to its end before the exit is awaited, so the program cannot be stuck
  // writing to a full terminal and shown() is complete.
  made.read_to_end();
  // A wait status of 0: it ended by itself, with status 0.
  EXPECT_EQ(made.wait_exit(), 0) << made.shown();
  // The user name is echoed, so the terminal does echo; the passwords are not.
  EXPECT_NE(made.shown().find("Administrator's user name: admin"), std::string::npos) << made.shown();
  EXPECT_EQ(made.shown().find("pw12345"), std::string::npos) << made.shown();

  TerminalProgram login(built_program(), folder_.path());
  ASSERT_TRUE(login.started());
  ASSERT_TRUE(play(login, {{"continue: ", 1, "1\n"},
                           {"choice : ", 1, "1\n"},
                           {"user name : ", 1, "admin\n"},
                           {"Password : ", 1, "pw12345\n"},
                           {"SCIENCE stream(in percentage)", 1, "60\n"},
                           {"Seats for SCIENCE stream", 1, "1 2 3 4 5\n"},
                           {"choice : ", 2, "8\n"},
                           {"exit", 1, "1\n"}}))
      << login.shown();
  login.read_to_end();
  EXPECT_EQ(login.wait_exit(), 0) << login.shown();
  EXPECT_NE(login.shown().find("Enter user name : admin"), std::string::npos) << login.shown();
  EXPECT_EQ(login.shown().find("pw12345"), std::string::npos) << login.shown();
  // The echo is back once the password is read.
  EXPECT_NE(login.shown().find("1 2 3 4 5"), std::string::npos) << login.shown();
  // Typed in the order 60 1, 2 3, 4 5 as percentage and seats, and stored as the percentages 60,
  // 2, 4 and then the seats 1, 3, 5.
  EXPECT_EQ(file("criteria"), bytes_of(CriteriaRecord{60, 2, 4, 1, 3, 5}));
}

// At a terminal a slip is asked again, three times in all as passwd does, each time with the rule;
// the third slip ends the setup with nothing written.
TEST_F(LoginProgram, AtATerminalASlipIsAskedAgainThreeTimesInAll) {
  // The terminal turns each line end written to it into CR LF, so the expected screen lines end in
  // both characters.
  const std::string user_again =
      "admission-setup: the user name must be 1 to 9 characters without blanks; try again\r\n";
  const std::string password_again =
      "admission-setup: the password must be 1 to 9 characters without blanks; try again\r\n";
  const std::string mismatch_again = "admission-setup: the passwords do not match; try again\r\n";
  struct Case {
    const char* what;
    std::vector<TerminalStep> steps;
    std::vector<std::string> told;  // in this order on the screen
    bool written;
  };
  // Mismatches and broken rules share one count: the second case fails on a mismatch, an empty
  // password and a long one. A mismatch goes back to the first password prompt, so that prompt's
  // number rises too. The last message before giving up lacks "try again".
  const Case cases[] = {
      {"a user name with a blank, then a good one",
       {{"user name: ", 1, "ad min\n"},
        {"user name: ", 2, "admin\n"},
        {"Password: ", 1, "s3cret\n"},
        {"again: ", 1, "s3cret\n"}},
       {user_again},
       true},
      {"a mistyped second password, an empty one and a long one: three slips",
       {{"user name: ", 1, "admin\n"},
        {"Password: ", 1, "s3cret\n"},
        {"again: ", 1, "s3creT\n"},
        {"Password: ", 2, "\n"},
        {"Password: ", 3, "s3cret7890\n"}},
       {mismatch_again, password_again,
        "admission-setup: the password must be 1 to 9 characters without blanks\r\n"},
       false},
      {"two slips, then good",
       {{"user name: ", 1, "admin\n"},
        {"Password: ", 1, "s3 cret\n"},
        {"Password: ", 2, "s3cret\n"},
        {"again: ", 1, "\n"},
        {"Password: ", 3, "s3cret\n"},
        {"again: ", 2, "s3cret\n"}},
       {password_again, mismatch_again},
       true},
      {"three user names too long",
       {{"user name: ", 1, "admin67890\n"},
        {"user name: ", 2, "admin67890\n"},
        {"user name: ", 3, "admin67890\n"}},
       {user_again, user_again,
        "admission-setup: the user name must be 1 to 9 characters without blanks\r\n"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    TerminalProgram made(built_program("admission-setup"), folder.path());
    ASSERT_TRUE(made.started());
    ASSERT_TRUE(play(made, c.steps)) << made.shown();
    made.read_to_end();
    const std::optional<int> status = made.wait_exit();
    ASSERT_TRUE(status.has_value());
    // wait_exit gives the raw wait status, which holds the exit status in its second byte: status
    // 1 reads as 1 << 8 = 256.
    EXPECT_EQ(*status, c.written ? 0 : 1 << 8) << made.shown();
    std::size_t at = 0;
    for (const std::string& line : c.told) {
      at = made.shown().find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " in " << made.shown();
      // Moves past the line just found, so the lines must come in order and a message listed twice
      // must be on the screen twice.
      at += line.size();
    }
    EXPECT_EQ(std::filesystem::exists(folder / "admin.conf"), c.written);
    if (!c.written) {
      // A setup that gave up must leave neither the criteria file nor a partly written helper
      // file.
      EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
  }
}

}  // namespace
}  // namespace admission::testing
