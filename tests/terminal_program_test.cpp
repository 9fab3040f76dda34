// The programs at a terminal, driven as a person types: every answer is typed only once its
// prompt is the last thing on the screen and the program waits, so a prompt that comes late, or
// anything that comes without input, fails the session. Stops at a password, keys that edit a
// line, and Ctrl-D are here too.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_test.h"
#include "record_files.h"
#include "screen_texts.h"
#include "terminal_runner.h"

namespace admission::testing {
namespace {

// How long a prompt must stay the last thing shown before it is answered.
constexpr int quiet_ms = 50;

// The last characters of each prompt, as the terminal shows them.
const std::string title = "to continue: ";
const std::string choice = "Enter your  choice : ";
const std::string new_or_append = "(press 1 for new creation and 2 for appending)";
const std::string name = "name of the  student  :  ";
const std::string roll = "roll of the  student  :  ";
const std::string eng = "marks in eng  :  ";
const std::string math = "marks in math  :  ";
const std::string science = "marks in science  :  ";
const std::string sst = "marks in sst  :  ";
const std::string language = "marks in language  :  ";
const std::string preference = "ENTER PREFERENCE CODE : ";
const std::string more = "Enter More Student ? (y/n)";
const std::string next_card = "Press any no. to continue ";
const std::string user_name = "   Enter user name : ";
const std::string password = "   Enter Password : ";
const std::string science_marks = "required marks for SCIENCE stream(in percentage)";
const std::string science_seats = "No. of Seats for SCIENCE stream";
const std::string commerce_marks = "required marks for COMMERCE stream(in percentage)";
const std::string commerce_seats = "No. of Seats for COMMERCE stream";
const std::string arts_marks = "required marks for ARTS stream(in percentage)";
const std::string arts_seats = "No. of Seats for ARTS stream";
const std::string stream_choice = "Enter 1 for Sc, 2 for Com, 3 for Arts  :  ";
const std::string allotment_more = "Continue (y/n)? ";
const std::string merit_choice = "\n****************************************";
const std::string merit_more = "Continue (y/n)?";
const std::string closing = "and then 'ENTER' to exit";

struct Step {
  std::string prompt;
  std::string answer;
};

std::string visible(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\x1b') {
      shown += "\\e";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Types each answer once its prompt is the last thing shown and the program waits for it.
::testing::AssertionResult play(TerminalProgram& terminal, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!terminal.wait_for_prompt(steps[i].prompt, quiet_ms)) {
      return ::testing::AssertionFailure()
             << "step " << i + 1 << ": \"" << visible(steps[i].prompt)
             << "\" is not the last thing shown; since the last answer the terminal showed \""
             << visible(terminal.shown_since_send()) << "\"";
    }
    if (!terminal.send(steps[i].answer))
      return ::testing::AssertionFailure() << "step " << i + 1 << ": not typed";
  }
  return ::testing::AssertionSuccess();
}

bool echoes(const termios& settings) { return (settings.c_lflag & ECHO) != 0; }
bool takes_lines(const termios& settings) { return (settings.c_lflag & ICANON) != 0; }

class AtATerminal : public ProgramTest {
 protected:
  void SetUp() override {
    RunResult made = run_built("admission-setup", "admin\ns3cret\ns3cret\n");
    ASSERT_EQ(made.exit_status, 0) << made.err;
  }
  // Ends a session that answered the closing pause: the program ends by itself, with status 0,
  // and leaves the terminal echoing whole lines again.
  void expect_clean_end(TerminalProgram& terminal) {
    EXPECT_TRUE(terminal.read_to_end()) << visible(terminal.shown());
    std::optional<termios> settings = terminal.settings();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(echoes(*settings) && takes_lines(*settings));
    EXPECT_EQ(terminal.wait_exit(), 0);
  }
};

struct Session {
  const char* name;
  std::vector<StudentRecord> students;  // in the student file before the session
  std::vector<Step> steps;
  std::vector<StudentRecord> stored;  // in the student file after it
  std::string criteria;               // the criteria file after it
};

void PrintTo(const Session& session, std::ostream* out) { *out << session.name; }

class Sessions : public AtATerminal, public ::testing::WithParamInterface<Session> {};

// Every read of the program, and a line without a number at each kind of number read: its prompt
// is shown again at once.
TEST_P(Sessions, EveryPromptIsOnTheScreenBeforeTheProgramWaits) {
  const Session& session = GetParam();
  if (!session.students.empty()) write("student", bytes_of(session.students));
  TerminalProgram terminal(built_program(), folder_.path());
  ASSERT_TRUE(terminal.started());
  EXPECT_TRUE(play(terminal, session.steps));
  expect_clean_end(terminal);
  EXPECT_EQ(file("student"), bytes_of(session.stored));
  EXPECT_EQ(file("criteria"), session.criteria);
}

const StudentRecord asha = make_student("Asha Rao", 106, {70, 80, 60, 75, 88}, 1);
const StudentRecord ravi = make_student("Ravi", 107, {1, 2, 3, 4, 5}, 2);
const StudentRecord meena = make_student("Meena", 108, marks_for(65), 1, 1);
const StudentRecord tara = make_student("Tara", 109, marks_for(72), 1, 1);

INSTANTIATE_TEST_SUITE_P(Cases, Sessions,
                         ::testing::Values(Session{"Registration",
                                                   {},
                                                   {{title, "abc\n"},
                                                    {title, "1\n"},
                                                    {choice, "abc\n"},
                                                    {choice, "2\n"},
                                                    {new_or_append, "new\n"},
                                                    {new_or_append, "1\n"},
                                                    {name, "Asha Rao\n"},
                                                    {roll, "106 Meena Iyer\n"},
                                                    {eng, "70.5\n"},
                                                    {math, "80\n"},
                                                    {science, "60%\n"},
                                                    {sst, "75\n"},
                                                    {language, "88\n"},
                                                    {preference, "science\n"},
                                                    {preference, "1\n"},
                                                    {more, "y\n"},
                                                    {name, "Ravi\n"},
                                                    {roll, "107\n"},
                                                    {eng, "1 2 3 4 5\n"},
                                                    {preference, "2\n"},
                                                    {more, "n\n"},
                                                    {choice, "6\n"},
                                                    {next_card, "x\n"},
                                                    {next_card, "y\n"},
                                                    {choice, "8\n"},
                                                    {closing, "+\n"},
                                                    {closing, "1\n"}},
                                                   {asha, ravi},
                                                   ""},
                                           Session{"CriteriaAndTheLists",
                                                   {meena, tara},
                                                   {{title, "1\n"},
                                                    {choice, "1\n"},
                                                    {user_name, "admin\n"},
                                                    {password, "s3cret\n"},
                                                    {science_marks, "sixty\n"},
                                                    {science_marks, "60\n"},
                                                    {science_seats, "10\n"},
                                                    {commerce_marks, "50\n"},
                                                    {commerce_seats, "-\n"},
                                                    {commerce_seats, "20\n"},
                                                    {arts_marks, "40\n"},
                                                    {arts_seats, "30\n"},
                                                    {choice, "4\n"},
                                                    {choice, "3\n"},
                                                    {choice, "5\n"},
                                                    {stream_choice, "sc\n"},
                                                    {stream_choice, "1\n"},
                                                    {allotment_more, "y\n"},
                                                    {allotment_more, "n\n"},
                                                    {choice, "7\n"},
                                                    {merit_choice, "x\n"},
                                                    {merit_choice, "1\n"},
                                                    {merit_more, "n\n"},
                                                    {choice, "8\n"},
                                                    {closing, "1\n"}},
                                                   {meena, tara},
                                                   bytes_of(CriteriaRecord{60, 50, 40, 10, 20, 30})},
                                           Session{"LoginWordsOnOneLineAndAWrongLogin",
                                                   {},
                                                   {{title, "1\n"},
                                                    {choice, "1\n"},
                                                    {user_name, "intruder\n"},
                                                    {password, "s3cret\n"},
                                                    {choice, "1\n"},
                                                    {user_name, "admin s3cret\n"},
                                                    {science_marks, "1 2 3 4 5 6\n"},
                                                    {choice, "8\n"},
                                                    {closing, "1\n"}},
                                                   {},
                                                   bytes_of(CriteriaRecord{1, 3, 5, 2, 4, 6})}),
                         [](const ::testing::TestParamInfo<Session>& param) {
                           return std::string(param.param.name);
                         });

// Ctrl-Z at a password prompt gives the terminal back as it was; after fg the echo is off again
// and the prompt is written anew, and what was typed of the password before the stop is gone, as
// the screen shows nothing of it.
struct StopCase {
  const char* program;
  std::vector<Step> before;  // up to the password prompt
  std::string prompt;
  std::vector<Step> after;  // from the next prompt on
};

TEST_F(AtATerminal, StopAtAPasswordPromptGivesTheTerminalBack) {
  const StopCase cases[] = {
      {"admission",
       {{title, "1\n"}, {choice, "1\n"}, {user_name, "admin\n"}},
       password,
       {{science_marks, "61 2 3 4 5 6\n"}, {choice, "8\n"}, {closing, "1\n"}}},
      {"admission-setup", {{"user name: ", "boss\n"}}, "Password: ", {{"Password again: ", "n3wpass\n"}}},
      {"admission-setup", {{"user name: ", "boss\n"}, {"Password: ", "n3wpass\n"}}, "Password again: ", {}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " at \"" + c.prompt + "\"");
    TerminalProgram terminal(built_program(c.program), folder_.path());
    ASSERT_TRUE(terminal.started());
    std::vector<Step> before = c.before;
    before.push_back({c.prompt, "wrong"});
    ASSERT_TRUE(play(terminal, before));
    ASSERT_TRUE(terminal.send("\x1a"));
    ASSERT_TRUE(terminal.wait_stopped()) << visible(terminal.shown());
    std::optional<termios> stopped = terminal.settings();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(echoes(*stopped) && takes_lines(*stopped)) << "the shell gets a terminal without echo";
    // fg: the shell continues the job.
    ASSERT_TRUE(terminal.signal_group(SIGCONT));
    ASSERT_TRUE(terminal.wait_for_prompt(c.prompt, quiet_ms)) << visible(terminal.shown());
    EXPECT_EQ(terminal.shown_since_send().find(c.prompt), 0u) << "the prompt alone is written again";
    std::optional<termios> continued = terminal.settings();
    ASSERT_TRUE(continued);
    EXPECT_FALSE(echoes(*continued));
    const std::string typed = c.program == std::string("admission") ? "s3cret\n" : "n3wpass\n";
    ASSERT_TRUE(terminal.send(typed));
    ASSERT_TRUE(play(terminal, c.after));
    expect_clean_end(terminal);
    EXPECT_EQ(terminal.shown().find("wrong"), std::string::npos);
    EXPECT_EQ(terminal.shown().find(typed.substr(0, typed.size() - 1)), std::string::npos);
  }
  // Both settings took the passwords typed after the stops, and the login the one after its stop.
  EXPECT_EQ(file("criteria"), bytes_of(CriteriaRecord{61, 3, 5, 2, 4, 6}));
  const RunResult login = run_built("admission", "1\n1\nboss\nn3wpass\n1\n1\n1\n1\n1\n1\n8\n1\n");
  EXPECT_EQ(login.exit_status, 0);
  EXPECT_EQ(login.out, start + menu + login_prompts + criteria_prompts + menu + closing_screen);
}

// A name typed with the arrows, Home, End, Delete and Backspace is stored as it reads on the
// screen, and keys that edit nothing leave no trace.
TEST_F(AtATerminal, KeysEditTheNameAndNoEscapeSequenceIsStored) {
  const std::string left = "\x1b[D";
  const std::string keys =
      "sha Rxo\x1b[H"
      "A\x1b[F" +
      left + left +
      "\x1b[3~"
      "a\x1b[A\x1bOP" +
      "\x1b[F!\x7f\n";
  TerminalProgram terminal(built_program(), folder_.path());
  ASSERT_TRUE(terminal.started());
  EXPECT_TRUE(play(terminal, {{title, "1\n"},
                              {choice, "2\n"},
                              {new_or_append, "1\n"},
                              {name, keys},
                              {roll, "1 2 3 4 5 6 3\n"},
                              {more, "n\n"},
                              {choice, "8\n"},
                              {closing, "1\n"}}));
  expect_clean_end(terminal);
  EXPECT_EQ(file("student"), bytes_of(make_student("Asha Rao", 1, {2, 3, 4, 5, 6}, 3)));
}

// At a terminal, where standard error and the screen meet, a note stands on a line of its own
// between the answer it is about and the next prompt.
TEST_F(AtATerminal, ANoteStandsBetweenTheAnswerAndTheNextPrompt) {
  TerminalProgram terminal(built_program(), folder_.path());
  ASSERT_TRUE(terminal.started());
  EXPECT_TRUE(play(terminal, {{title, "1\n"},
                              {choice, "2\n"},
                              {new_or_append, "1\n"},
                              {name, "Asha\n"},
                              {roll, "1\n"},
                              {eng, "150\n"},
                              {math, "2 3 4 5 3\n"},
                              {more, "n\n"},
                              {choice, "8\n"},
                              {closing, "1\n"}}));
  expect_clean_end(terminal);
  EXPECT_NE(terminal.shown().find(
                "marks in eng  :  150\r\r\nadmission: the mark 150 in eng is outside 0 to 100; it "
                "is stored as typed\r\n\r\n\r\nEnter  marks in math"),
            std::string::npos);
  EXPECT_EQ(file("student"), bytes_of(make_student("Asha", 1, {150, 2, 3, 4, 5}, 3)));
}

// Ctrl-D at the start of a line ends the input: the program stops there, ending the screen's
// line first. Anywhere else in a line it ends nothing.
TEST_F(AtATerminal, CtrlDOnAnEmptyLineEndsTheInput) {
  struct Case {
    const char* program;
    std::vector<Step> steps;
    std::string last;  // what the terminal shows last
    // The register afterwards: none, or emptied by "new file" with no record finished (the roll read
    // 12 although Ctrl-D was typed behind it, and the input then ended).
    std::optional<std::string> student;
  };
  const Case cases[] = {
      {"admission", {{title, "\x04"}}, title + "\r\n", std::nullopt},
      {"admission",
       {{title, "1\n"},
        {choice, "2\n"},
        {new_or_append, "1\n"},
        {name, "Bo\n"},
        {roll, "12\x04\n"},
        {eng, "\x04"}},
       eng + "\r\n",
       ""},
      {"admission-setup",
       {{"user name: ", "\x04"}},
       "user name: \r\nadmission-setup: the input ended before the user name\r\n",
       std::nullopt},
      {"admission-setup",
       {{"user name: ", "boss\n"}, {"Password: ", "\x04"}},
       "Password: \r\nadmission-setup: the input ended before the password\r\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + visible(c.last));
    std::filesystem::remove(folder_ / "student");
    TerminalProgram terminal(built_program(c.program), folder_.path());
    ASSERT_TRUE(terminal.started());
    EXPECT_TRUE(play(terminal, c.steps));
    EXPECT_TRUE(terminal.read_to_end());
    EXPECT_TRUE(terminal.shown().ends_with(c.last)) << visible(terminal.shown());
    std::optional<int> status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    if (c.student) {
      ASSERT_TRUE(std::filesystem::exists(folder_ / "student"));
      EXPECT_EQ(file("student"), *c.student);
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder_ / "student"));
    }
  }
}

}  // namespace
}  // namespace admission::testing
