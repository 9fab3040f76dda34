// Registration run through the whole program: the dialogue, the records it stores, and what
// survives the end of the input or a kill.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "program_runner.h"
#include "program_test.h"
#include "record_files.h"
#include "robustness_support.h"
#include "screen_texts.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

const std::string intro =
    "\nWhat do u want --\n\n\n\n\n\tCreate  a new student information  file or Append to the existing "
    "file?\n\n\t(press 1 for new creation and 2 for appending)";

const std::string applicant_prompts =
    "\nEnter  the  name of the  student  :  "
    "\n\nEnter  the roll of the  student  :  "
    "\n\nEnter  marks in eng  :  "
    "\n\nEnter  marks in math  :  "
    "\n\nEnter  marks in science  :  "
    "\n\nEnter  marks in sst  :  "
    "\n\nEnter  marks in language  :  "
    "==================STREAM  PREFERED?================ \n"
    "\t[1] for SCIENCE\n"
    "\t[2] for COMMERCE\n"
    "\t[3] for ARTS "
    "\n================================================= \n\tENTER PREFERENCE CODE : ";

const std::string more_question = "\n\tEnter More Student ? (y/n)";

// The screen of a registration of count applicants, from the menu choice to the menu after it.
std::string registration_screen(int count) {
  std::string screen = clear + intro + clear;
  for (int i = 0; i < count; ++i) screen += applicant_prompts + more_question;
  return screen;
}

class Registration : public ProgramTest {
 protected:
  std::string student_file() { return file("student"); }
};

TEST_F(Registration, NewFileWithTwoApplicants) {
  write_file(folder_ / "student", std::string(52 * 3, 'x'));
  RunResult result =
      run("2\n1\nAsha Rao\n101\n70\n80\n90\n60\n75\n1\ny\nBo\n102\n-3\n250\n0\n0\n0\n7\nn\n8\n0\n");
  EXPECT_EQ(result.out, start + menu + registration_screen(2) + menu + closing_screen);
  EXPECT_EQ(result.exit_status, 0);
  // The second name is shorter: the bytes after its terminator are zero, not the first name's.
  const StudentRecord second = make_student("Bo", 102, {-3, 250, 0, 0, 0}, 7);
  EXPECT_EQ(student_file(), bytes_of({make_student("Asha Rao", 101, {70, 80, 90, 60, 75}, 1), second}));
}

// A new register keeps the earlier one under the next numbered backup name, one past the highest
// there; an empty or missing register keeps none. The screens are those of any new register.
TEST_F(Registration, ANewRegisterKeepsTheEarlierOneAsANumberedBackup) {
  const std::string fifty = bytes_of(records_of(numbered_applicants('E', 50)));
  const std::string one = bytes_of(make_student("Cy", 7, {1, 2, 3, 4, 5}, 3));
  const std::string session = "2\n1\nCy\n7\n1\n2\n3\n4\n5\n3\nn\n8\n0\n";
  struct Case {
    const char* title;
    std::optional<std::string> student;       // the register before; none when missing
    std::vector<std::string> backups_before;  // numbered backups already there
    std::string err;
    std::string kept_as;  // the backup made; empty for none
  };
  const Case cases[] = {
      {"fifty applicants",
       fifty,
       {},
       "admission: the earlier register (50 applicants) is kept as student.~1~\n",
       "student.~1~"},
      {"one applicant, after two backups",
       one,
       {"student.~1~", "student.~2~"},
       "admission: the earlier register (1 applicant) is kept as student.~3~\n",
       "student.~3~"},
      {"one past the highest, over a gap",
       fifty,
       {"student.~2~", "student.~9~"},
       "admission: the earlier register (50 applicants) is kept as student.~10~\n",
       "student.~10~"},
      {"an empty register", "", {}, "", ""},
      {"no register", std::nullopt, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      std::filesystem::remove(entry.path());
    }
    if (c.student) write("student", *c.student);
    for (const std::string& name : c.backups_before) write(name, "an older one");
    const RunResult result = run(session);
    EXPECT_EQ(result.out, start + menu + registration_screen(1) + menu + closing_screen);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(student_file(), one);
    std::size_t backups = 0;
    for (const auto& [name, bytes] : snapshot(folder_.path())) {
      if (!name.starts_with("student.~")) continue;
      ++backups;
      const bool older =
          std::find(c.backups_before.begin(), c.backups_before.end(), name) != c.backups_before.end();
      EXPECT_TRUE(older || name == c.kept_as) << name;
      if (name == c.kept_as) {
        EXPECT_EQ(bytes, *c.student) << name;
      }
    }
    EXPECT_EQ(backups, c.backups_before.size() + (c.kept_as.empty() ? 0 : 1));
  }
}

// A register that cannot be copied (here one its user may write but not read) is not emptied: the
// new applicants go after it, and one line says so.
TEST_F(Registration, ANewRegisterThatCannotKeepTheEarlierOneAppendsToIt) {
  const Unprivileged unprivileged;
  if (!unprivileged.unavailable().empty()) GTEST_SKIP() << unprivileged.unavailable();
  const std::string three = bytes_of(records_of(numbered_applicants('E', 3)));
  write("student", three);
  chmod((folder_ / "student").c_str(), 0200);
  unprivileged.hand_over(folder_.path());
  RunOptions options;
  options.input = "1\n2\n1\nCy\n7\n1\n2\n3\n4\n5\n3\nn\n8\n0\n";
  options.folder = folder_.path();
  const RunResult result = unprivileged.run(built_program(), options);
  chmod((folder_ / "student").c_str(), 0600);
  EXPECT_EQ(result.out, start + menu + registration_screen(1) + menu + closing_screen);
  EXPECT_EQ(result.err,
            "admission: cannot keep the earlier register: Permission denied; it is not emptied, "
            "and the new applicants go after its 3\n");
  EXPECT_EQ(student_file(), three + bytes_of(make_student("Cy", 7, {1, 2, 3, 4, 5}, 3)));
  EXPECT_EQ(strays(folder_.path()), std::vector<std::string>{});
  EXPECT_FALSE(file_exists(folder_ / "student.~1~"));
}

// The notes on values stored as typed, each on standard error as the value is stored; the record
// is stored as typed all the same.
TEST_F(Registration, ValuesStoredAsTypedAreNotedOnStandardError) {
  const std::string earlier = bytes_of(
      {make_student("Asha Rao", 101, marks_for(70), 1), make_student("Bo\x1b[2J", 102, marks_for(60), 2)});
  struct Case {
    const char* title;
    std::string typed;  // name, roll, five marks and preference of one applicant
    std::string err;
  };
  const std::string note = "admission: ";
  const Case cases[] = {
      {"nothing to note", "Cy\n7\n0 100 50 50 50\n3", ""},
      {"a mark above 100 and one below 0", "Cy\n7\n101 50 -1 50 50\n1",
       note + "the mark 101 in eng is outside 0 to 100; it is stored as typed\n" + note +
           "the mark -1 in science is outside 0 to 100; it is stored as typed\n"},
      {"the last mark", "Cy\n7\n50 50 50 50 2147483647\n1",
       note + "the mark 2147483647 in language is outside 0 to 100; it is stored as typed\n"},
      {"a roll in the register", "Cy\n101\n50 50 50 50 50\n2",
       note + "roll 101 is already in the register, for Asha Rao; it is stored all the same\n"},
      {"a roll whose holder's name has a control byte", "Cy\n102\n50 50 50 50 50\n2",
       note + "roll 102 is already in the register, for Bo\\x1b[2J; it is stored all the same\n"},
      {"preference 0", "Cy\n7\n50 50 50 50 50\n0",
       note + "preference code 0 is not 1, 2 or 3: no stream will be allotted\n"},
      {"preference 4", "Cy\n7\n50 50 50 50 50\n4",
       note + "preference code 4 is not 1, 2 or 3: no stream will be allotted\n"},
      {"preference -1", "Cy\n7\n50 50 50 50 50\n-1",
       note + "preference code -1 is not 1, 2 or 3: no stream will be allotted\n"},
      {"a name of 20 bytes", "ABCDEFGHIJKLMNOPQRST\n7\n50 50 50 50 50\n1",
       note + "the name is cut to fit its 19 bytes: \"ABCDEFGHIJKLMNOPQRS\"\n"},
      {"a name cut before a character of two bytes", "ABCDEFGHIJKLMNOPQR\xc3\xa9\n7\n50 50 50 50 50\n1",
       note + "the name is cut to fit its 19 bytes: \"ABCDEFGHIJKLMNOPQR\"\n"},
      {"a name of 19 bytes", "ABCDEFGHIJKLMNOPQRS\n7\n50 50 50 50 50\n1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    write("student", earlier);
    const RunResult result = run("2\n2\n" + c.typed + "\nn\n8\n0\n");
    EXPECT_EQ(result.out, start + menu + registration_screen(1) + menu + closing_screen);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(student_file().size(), earlier.size() + 52);
  }
}

// A roll is told taken by the applicants of this same registration too, and by those another copy
// registers meanwhile; each note follows the roll prompt it is about on a screen that shows both.
TEST_F(Registration, ARollTakenInTheSameSessionIsNotedRightAfterItsPrompt) {
  RunOptions options;
  options.input = "1\n2\n1\nAsha\n5\n50 50 50 50 50\n1\ny\nBo\n5\n50 50 50 50 50\n1\nn\n8\n0\n";
  options.arguments = {"-c", "exec \"$0\" 2>&1", built_program().string()};
  const RunResult result = run_with("/bin/sh", options);
  const std::string roll_prompt = "\n\nEnter  the roll of the  student  :  ";
  const std::string eng_prompt = "\n\nEnter  marks in eng  :  ";
  const std::string told =
      "admission: roll 5 is already in the register, for Asha; it is stored all the same\n";
  EXPECT_EQ(occurrences(result.out, told), 1u);
  const std::size_t second_roll = result.out.find(roll_prompt, result.out.find(roll_prompt) + 1);
  ASSERT_NE(second_roll, std::string::npos);
  EXPECT_EQ(result.out.substr(second_roll + roll_prompt.size(), told.size() + eng_prompt.size()),
            told + eng_prompt);

  // Another copy appends Cy (roll 9), then a new register is renamed into place holding Di (roll
  // 11), while the first copy registers: each is seen when its roll is typed.
  RunningProgram first("/bin/sh", folder_.path(), {"-c", "exec \"$0\" 2>errors", built_program().string()});
  first.send("1\n2\n2\nEd\n1\n50 50 50 50 50\n1\ny\n");
  ASSERT_TRUE(first.wait_for("(y/n)", 1));
  ASSERT_EQ(run("2\n2\nCy\n9\n50 50 50 50 50\n1\nn\n8\n0\n").exit_status, 0);
  first.send("Fay\n9\n50 50 50 50 50\n1\ny\n");
  ASSERT_TRUE(first.wait_for("(y/n)", 2));
  write("student.new", bytes_of({make_student("Di", 11, marks_for(50), 1)}));
  std::filesystem::rename(folder_ / "student.new", folder_ / "student");
  first.send("Gus\n11\n50 50 50 50 50\n1\nn\n8\n0\n");
  ASSERT_TRUE(first.wait_for("to exit"));
  ASSERT_TRUE(first.wait_exit(10).has_value());
  EXPECT_EQ(file("errors"),
            "admission: roll 9 is already in the register, for Cy; it is stored all the same\n"
            "admission: roll 11 is already in the register, for Di; it is stored all the same\n");
}

// A script's applicants are stored a batch at a time: a roll is told taken whether its holder is
// still held with it, in an earlier batch, or in the register before.
TEST_F(Registration, ARollTakenInAnEarlierBatchOrTheSameIsNoted) {
  write("student", bytes_of(make_student("Old", 9000, marks_for(50), 1)));
  std::vector<Applicant> applicants = numbered_applicants('B', 200, 1);
  applicants[5].roll = 3;       // held with its holder
  applicants[70].roll = 66;     // in the same second batch
  applicants[150].roll = 10;    // in the first batch, stored long before
  applicants[199].roll = 9000;  // in the register before
  const RunResult result = run("2\n" + registration_answers(applicants, true) + "8\n0\n");
  EXPECT_EQ(result.err,
            "admission: roll 3 is already in the register, for B00002; it is stored all the same\n"
            "admission: roll 66 is already in the register, for B00065; it is stored all the same\n"
            "admission: roll 10 is already in the register, for B00009; it is stored all the same\n"
            "admission: roll 9000 is already in the register, for Old; it is stored all the same\n");
  std::vector<StudentRecord> all{make_student("Old", 9000, marks_for(50), 1)};
  for (const StudentRecord& record : records_of(applicants)) all.push_back(record);
  EXPECT_EQ(student_file(), bytes_of(all));
}

TEST_F(Registration, AnyOtherChoiceAppends) {
  const std::string one_applicant = "Cy\n7\n1\n2\n3\n4\n5\n3\nn\n8\n0\n";
  const std::string earlier = bytes_of(make_student("Old", 1, marks_for(50), 2));
  for (const char* choice : {"2", "0", "9", "-1"}) {
    write_file(folder_ / "student", earlier);
    RunResult result = run(std::string("2\n") + choice + "\n" + one_applicant);
    EXPECT_EQ(result.out, start + menu + registration_screen(1) + menu + closing_screen) << choice;
    EXPECT_EQ(student_file(), earlier + bytes_of(make_student("Cy", 7, {1, 2, 3, 4, 5}, 3))) << choice;
  }
  std::filesystem::remove(folder_ / "student");
  run("2\n2\n" + one_applicant);
  EXPECT_EQ(student_file().size(), 52u);
}

TEST_F(Registration, OnlyLowerCaseNEndsTheSeries) {
  RunResult result =
      run("2\n1\nA\n1\n1 1 1 1 1\n1\nN\nB\n2\n2 2 2 2 2\n2\ny\nC\n3\n3 3 3 3 3\n3\nx\nD\n4\n4 4 4 4 "
          "4\n1\nno\n8\n0\n");
  // The "o" of "no" stays for the menu's read, which drops that line and asks again.
  EXPECT_EQ(result.out,
            start + menu + registration_screen(4) + menu + "\n\n\t\tEnter your  choice : " + closing_screen);
  EXPECT_EQ(rolls_of(read_records(folder_ / "student")), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(Registration, NumbersOnOneLineAnswerSeveralPrompts) {
  RunResult result = run("2 1\nAsha\n101 70 80 90 60 75 1\nn\n8\n0\n");
  EXPECT_EQ(result.out, start + menu + registration_screen(1) + menu + closing_screen);
  EXPECT_EQ(student_file(), bytes_of(make_student("Asha", 101, {70, 80, 90, 60, 75}, 1)));
}

TEST_F(Registration, StrayCharactersAfterThePreference) {
  // One stray character goes with the line end; a second one answers the question that follows.
  RunResult result = run("2\n1\nA\n1 1 1 1 1 1\n1x\ny\nB\n2 2 2 2 2 2\n2xy\nC\n3 3 3 3 3 3\n3\nn\n8\n0\n");
  EXPECT_EQ(result.out, start + menu + registration_screen(3) + menu + closing_screen);
  std::vector<StudentRecord> records = read_records(folder_ / "student");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].preference, 1);
  EXPECT_EQ(records[1].preference, 2);
  EXPECT_EQ(std::string(records[2].name), "C");
  for (const StudentRecord& record : records) EXPECT_EQ(record.stream, -1);
}

TEST_F(Registration, NameIsTheWholeLineAfterItsPrompt) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {"  Asha  Rao\t", "  Asha  Rao\t"},
      {"", ""},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrs"},
      // 18 ASCII bytes and a two-byte letter: the letter would be cut in two, so it goes whole.
      {"abcdefghijklmnopqr\xc3\xa9xyz", "abcdefghijklmnopqr"},
      {"abcdefghijklmnopq\xc3\xa9xyz", "abcdefghijklmnopq\xc3\xa9"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder_ / "student");
    run("2\n1 rest of the choice line\n" + c.typed + "\n5 1 1 1 1 1 1\nn\n8\n0\n");
    std::vector<StudentRecord> records = read_records(folder_ / "student");
    ASSERT_EQ(records.size(), 1u) << c.typed;
    EXPECT_EQ(std::string(records[0].name), c.stored) << c.typed;
    EXPECT_EQ(records[0].roll, 5) << c.typed;
  }
}

// A script made on Windows ends its lines in CR LF: the screen and the records are those of the
// same script with LF alone. Only the one CR before the LF belongs to the line end.
TEST_F(Registration, WindowsLineEndsAreLineEnds) {
  const std::string script =
      "2\n1\nAsha Rao\n101\n70\n80\n90\n60\n75\n1\ny\nBo\n102 1 2 3 4 5\n3 \nn\n8\n0\n";
  std::string windows;
  for (char c : script) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  RunResult unix_made = run(script);
  const std::string stored = student_file();
  RunResult windows_made = run(windows);
  EXPECT_EQ(windows_made.out, unix_made.out);
  EXPECT_EQ(student_file(), stored);
  EXPECT_EQ(std::string(read_records(folder_ / "student").at(0).name), "Asha Rao");

  const std::pair<std::string, std::string> names[] = {{"Asha\r\r\n", "Asha\r"}, {"As\rha\r\n", "As\rha"}};
  for (const auto& [typed, kept] : names) {
    run("2\n1\n" + typed + "5 1 1 1 1 1 1\nn\n8\n0\n");
    EXPECT_EQ(std::string(read_records(folder_ / "student").at(0).name), kept);
  }
}

TEST_F(Registration, EndOfInputDropsOnlyTheApplicantCutShort) {
  const std::string first = "2\n1\nA\n1\n50 50 50 50 50\n1\ny\n";
  const std::string second = "B\n2\n60 60 60 60 60\n2";
  for (std::size_t cut = 0; cut <= second.size(); ++cut) {
    std::filesystem::remove(folder_ / "student");
    RunResult result = run(first + second.substr(0, cut));
    EXPECT_EQ(result.exit_status, 0) << cut;
    EXPECT_FALSE(result.timed_out) << cut;
    std::size_t expected = cut == second.size() ? 2 : 1;
    EXPECT_EQ(read_records(folder_ / "student").size(), expected) << cut;
    EXPECT_EQ(student_file().size() % 52, 0u) << cut;
  }
}

TEST_F(Registration, KilledAtAPromptKeepsEveryApplicantTyped) {
  RunningProgram program(built_program(), folder_.path());
  program.send("1\n2\n1\n");
  for (int k = 1; k <= 3; ++k) {
    program.send("S" + std::to_string(k) + "\n" + std::to_string(k) + " 40 50 60 70 80 2\n");
    ASSERT_TRUE(program.wait_for("(y/n)", static_cast<std::size_t>(k)));
    if (k < 3) program.send("y\n");
  }
  program.kill_now();
  EXPECT_EQ(rolls_of(read_records(folder_ / "student")), (std::vector<std::int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace admission::testing
