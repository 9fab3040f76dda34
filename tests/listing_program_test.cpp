// The student card and the register listing, run through the whole program on prepared files.
#include <gtest/gtest.h>

#include <thread>

#include "program_test.h"
#include "record_files.h"
#include "screen_texts.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

// Runs the whole program on student files written beforehand and compares its output with text
// built from the same records. A test writes whole or cut-off records into the folder, picks menu
// choice 6 and feeds one character to the pause after each card. Three tests hand over their input
// at once through run; the last keeps the program running, so it can look at the screen between
// answers.
const std::string pause = "\n\tPress any no. to continue ";

using Listing = ProgramTest;

TEST_F(Listing, CardShowsNameRollPercentageAndStreamAppliedFor) {
  struct Case {
    StudentRecord record;
    std::string shown;
  };
  // Percentages are whole numbers cut towards zero: marks adding up to 251 give 251 / 5 = 50, a
  // sum of -4 gives 0 and a sum of -6 gives -1. The 26-letter name is shown as its first 20
  // letters.
  const Case cases[] = {
      {make_student("Sci", 1, {50, 50, 50, 50, 51}, 1, 0), card("Sci", 1, 50, "Science")},
      {make_student("Com", 2, {-4, 0, 0, 0, 0}, 2), card("Com", 2, 0, "Commerce")},
      {make_student("Art", 3, {-6, 0, 0, 0, 0}, 3), card("Art", 3, -1, "Arts")},
      {make_student("Nil", -4, marks_for(100), 0), card("Nil", -4, 100, "Nill")},
      {make_student("Not", 5, {200, 150, 100, 100, 100}, -1), card("Not", 5, 130, "Not assigned")},
      {make_student("Four", 6, marks_for(1), 4), card("Four", 6, 1, "None")},
      {make_student("", 7, marks_for(1), 7), card("", 7, 1, "None")},
      {make_student("abcdefghijklmnopqrstuvwxyz", 8, marks_for(2), 2),
       card("abcdefghijklmnopqrst", 8, 2, "Commerce")},
  };
  std::vector<StudentRecord> records;
  std::string expected = start + menu + clear;
  for (const Case& c : cases) {
    records.push_back(c.record);
    expected += c.shown + pause + "\n";
  }
  write_file(folder_ / "student", bytes_of(records));
  // One x for each record, so eight cards take eight characters from a single line; 8 and 0 then
  // leave the program.
  RunResult result = run("6\n" + std::string(records.size(), 'x') + "\n8\n0\n");
  EXPECT_EQ(result.out, expected + menu + closing_screen);
}

TEST_F(Listing, ShowsEveryWholeRecordOnly) {
  const StudentRecord a = make_student("A", 1, marks_for(10), 1);
  const StudentRecord b = make_student("B", 2, marks_for(20), 2);
  const std::string card_a = card("A", 1, 10, "Science") + pause + "\n";
  const std::string card_b = card("B", 2, 20, "Commerce") + pause + "\n";
  struct Case {
    std::string file;
    std::string shown;
    std::size_t cards;
  };
  const Case cases[] = {
      {"", "", 0},
      {bytes_of(a).substr(0, 51), "", 0},
      {bytes_of(a) + std::string(48, 'z'), card_a, 1},
      {bytes_of({a, b}), card_a + card_b, 2},
      {bytes_of({a, b}) + std::string(26, 'z'), card_a + card_b, 2},
  };
  for (const Case& c : cases) {
    write_file(folder_ / "student", c.file);
    // The number of p characters must match the cards shown: a spare one would reach the menu as a
    // choice.
    RunResult result = run("6\n" + std::string(c.cards, 'p') + "\n8\n0\n");
    EXPECT_EQ(result.out, start + menu + clear + c.shown + menu + closing_screen) << c.file.size();
    // Listing must leave the file byte for byte as it was, including an incomplete record at its
    // end.
    EXPECT_EQ(read_file(folder_ / "student"), c.file);
  }
  std::filesystem::remove(folder_ / "student");
  EXPECT_EQ(run("6\n8\n0\n").out, start + menu + clear + menu + closing_screen);
}

TEST_F(Listing, EndOfInputAtAPauseHoldsNothingUp) {
  write_file(folder_ / "student",
             bytes_of({make_student("A", 1, marks_for(10), 1), make_student("B", 2, marks_for(20), 2),
                       make_student("C", 3, marks_for(30), 3)}));
  // The single x answers the first pause only. The other two cards must still appear, followed by
  // the menu, which ends the program without the closing screen.
  RunResult result = run("6\nx");
  EXPECT_EQ(result.out, start + menu + clear + card("A", 1, 10, "Science") + pause + "\n" +
                            card("B", 2, 20, "Commerce") + pause + "\n" + card("C", 3, 30, "Arts") + pause +
                            "\n" + menu);
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Listing, ThreeAnswersOnOneLineAnswerThreePauses) {
  std::vector<StudentRecord> records;
  for (int i = 1; i <= 5; ++i) records.push_back(make_student("S", i, marks_for(i), 1));
  write_file(folder_ / "student", bytes_of(records));
  RunningProgram program(built_program(), folder_.path());
  program.send("1\n6\n");
  ASSERT_TRUE(program.wait_for(pause, 1));
  program.send("abc\n");
  ASSERT_TRUE(program.wait_for(pause, 4));
  // Enter alone answers no pause: the listing still waits at the fourth one.
  program.send("\n\n");
  // The short limit is there because this wait is expected to run out.
  EXPECT_FALSE(program.wait_for(pause, 5, 0.3));
  program.send("d\n");
  EXPECT_TRUE(program.wait_for(pause, 5));
}

}  // namespace
}  // namespace admission::testing
