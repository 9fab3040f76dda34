// Allotment, allotment lists and merit lists, run through the whole program on prepared files.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "notes.h"
#include "program_runner.h"
#include "program_test.h"
#include "record_files.h"
#include "robustness_support.h"
#include "screen_texts.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

// The bytes a running process has read so far, as /proc/PID/io counts them.
std::uint64_t bytes_read_by(pid_t pid) {
  // rchar counts what read calls handed over, from the page cache too, so a register the test has
  // just written still shows up in it.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // Also the answer when the process has gone or its counters cannot be opened; a polling caller
  // takes it as no progress and runs on to its own deadline.
  return 0;
}

const std::string rejected = "\nApplication Rejected. Not Eligible\n";
const std::string allotment_done =
    "\n*******************************************"
    "\n\n\tSTREAM ALLOCATION DONE."
    "\n*******************************************";
const std::string list_question = "\n Enter 1 for Sc, 2 for Com, 3 for Arts  :  ";
const std::string list_prompt = "\n\t Continue (y/n)? ";
const std::string stars = "\n****************************************";
// Built from stars at start-up, so stars has to stay defined above it: objects in one source file
// are initialised in the order they stand.
const std::string merit_question = stars + stars +
                                   "\n    M E R I T  L I S T"
                                   "\n    =================="
                                   "\n\tEnter 1 for MERIT LIST SCIENCE "
                                   "\n\tEnter 2 for MERIT LIST COMMERCE "
                                   "\n\tEnter 3 for MERIT LIST ARTS \t" +
                                   stars + stars;
// Unlike list_prompt this ends without a space. The expected screens are compared byte by byte, so
// the two prompts cannot stand in for each other.
const std::string merit_prompt = "\n\t Continue (y/n)?";

// A register long enough for a pass to take a while: everyone asks for Science with 50%.
std::vector<StudentRecord> asking_for_science_with_50(std::size_t count) {
  std::vector<StudentRecord> students;
  students.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    // The roll is the applicant's position in the register, counted from 0. The tests use it to
    // tell whether a list of granted applicants has a gap.
    students.push_back(make_student("S", static_cast<std::int32_t>(k), marks_for(50), 1));
  }
  return students;
}

std::string count_line(std::size_t count) {
  return "\nNo of Eligible Students  = " + std::to_string(count) + "\n";
}

// Both lists run in the order of the preference numbers: 1 Science, 2 Commerce, 3 Arts.
const char* const eligibility_files[] = {"elig_sc", "eligcom", "eligart"};
const char* const merit_files[] = {"sell_sc", "sellcom", "sellart"};

// The record as an eligibility file holds it: the same applicant with the stream filled in from
// the preference. It works on a copy, so the caller's record can still be compared with the
// register.
StudentRecord allotted(StudentRecord record) {
  record.stream = record.preference;
  return record;
}

class Selection : public ProgramTest {
 protected:
  void write_students(const std::vector<StudentRecord>& records) {
    write_file(folder_ / "student", bytes_of(records));
  }
};

TEST_F(Selection, PercentageEqualToTheRequirementIsGranted) {
  // The three required percentages come first, then the three seat counts. Seats of 0 here show
  // that an applicant is granted whatever the number of seats.
  write_criteria({60, 70, 80, 0, 0, 0});
  const StudentRecord exact = make_student("Exact", 1, {60, 60, 60, 60, 60}, 1);
  // The marks add up to 299, which is 59.8%: below 60, so refused, where rounding to the nearest
  // whole would have let it in.
  const StudentRecord below = make_student("Below", 2, {60, 60, 60, 60, 59}, 1);
  const StudentRecord commerce = make_student("Com", 3, marks_for(70), 2);
  const StudentRecord arts = make_student("Art", 4, {80, 80, 80, 80, 84}, 3);
  write_students({exact, below, commerce, arts});
  const std::string before = file("student");
  // Input given to run begins at the main menu, as the expected screens show; input given straight
  // to run_program or a RunningProgram needs one more answer first, for the title screen. The last
  // 0 answers the closing screen.
  RunResult result = run("3\n8\n0\n");
  // The refusal appears once, for Below. A granted applicant leaves nothing on the screen, so the
  // three grants can be seen only in the files.
  EXPECT_EQ(result.out, start + menu + clear + rejected + allotment_done + menu + closing_screen);
  EXPECT_EQ(file("elig_sc"), bytes_of(allotted(exact)));
  EXPECT_EQ(file("eligcom"), bytes_of(allotted(commerce)));
  EXPECT_EQ(file("eligart"), bytes_of(allotted(arts)));
  EXPECT_EQ(file("student"), before);
}

TEST_F(Selection, OtherPreferencesAreDecidedNowhere) {
  // All three have 90%, so their marks cannot be the cause; a preference outside 1 to 3 brings
  // neither a grant nor a refusal message.
  write_students({make_student("Zero", 1, marks_for(90), 0), make_student("Four", 2, marks_for(90), 4),
                  make_student("Minus", 3, marks_for(90), -1)});
  RunResult result = run("3\n8\n0\n");
  EXPECT_EQ(result.out, start + menu + clear + allotment_done + menu + closing_screen);
  for (const char* name : eligibility_files) EXPECT_EQ(file(name), "") << name;
}

TEST_F(Selection, WithoutCriteriaEveryRequirementIsZero) {
  // Seat counts of zero stop nobody, and a negative percentage is below a requirement of 0.
  const StudentRecord zero = make_student("Zero", 1, marks_for(0), 2);
  // The total of -5 over five marks is exactly -1%, so the refusal does not hang on how a fraction
  // is rounded.
  const StudentRecord negative = make_student("Neg", 2, {-5, 0, 0, 0, 0}, 2);
  write_students({zero, negative});
  RunResult result = run("3\n4\n8\n0\n");
  EXPECT_EQ(result.out, start + menu + clear + rejected + allotment_done + menu + criteria_shown(0, 0, 0) +
                            menu + closing_screen);
  EXPECT_EQ(file("eligcom"), bytes_of(allotted(zero)));
  // Neither deciding on the zeros nor displaying them may create the file.
  EXPECT_FALSE(file_exists(folder_ / "criteria"));
}

TEST_F(Selection, ShortCriteriaFileReplacesOnlyItsLeadingBytes) {
  // The length is given because the text holds zero bytes: without it the string would end after
  // the first byte. Low byte first, 0x32 is 50.
  write_file(folder_ / "criteria", std::string("\x32\x00\x00\x00", 4));  // sc_marks 50 alone
  write_students({make_student("A", 1, marks_for(49), 1), make_student("B", 2, marks_for(1), 3)});
  RunResult result = run("4\n3\n8\n0\n");
  EXPECT_EQ(result.out, start + menu + criteria_shown(50, 0, 0) + menu + clear + rejected + allotment_done +
                            menu + closing_screen);
  // A has 49% against 50 and is refused. B has only 1%, but the Arts requirement lies beyond the
  // four bytes and stays 0, so B is granted.
  EXPECT_EQ(rolls_of(read_records(folder_ / "eligart")), std::vector<std::int32_t>{2});
}

// The criteria file is changed while a long pass runs, in the ways people change it: the
// decisions made before the change follow the old file and every one after it the new one, so the
// Science list is a whole prefix of the register that stops where the change was made.
TEST_F(Selection, CriteriaChangedMidPassDecideEveryLaterDecision) {
  struct Change {
    const char* title;
    void (*make)(const std::filesystem::path& folder);
  };
  // The ways differ in what a program holding the old file open would notice: a rename or a new
  // file leaves it reading the old contents, while writing in place changes the very file it
  // holds.
  const Change changes[] = {
      {"replaced by a rename",
       [](const std::filesystem::path& folder) {
         // Written under another name first, so that the rename swaps a complete file in at one
         // stroke and the pass finds either the old criteria or the new.
         write_file(folder / "criteria.new", bytes_of(CriteriaRecord{60, 0, 0, 0, 0, 0}));
         std::filesystem::rename(folder / "criteria.new", folder / "criteria");
       }},
      {"removed and created afresh",
       [](const std::filesystem::path& folder) {
         // For a moment there is no file at all. That cannot disturb the result: the old
         // requirement is 0 and missing criteria count as 0, so a decision falling in the gap is a
         // grant either way.
         std::filesystem::remove(folder / "criteria");
         write_file(folder / "criteria", bytes_of(CriteriaRecord{60, 0, 0, 0, 0, 0}));
       }},
      {"written over in place",
       [](const std::filesystem::path& folder) {
         // Opened for reading as well as writing because opening for writing alone would empty the
         // file first.
         std::fstream file(folder / "criteria", std::ios::binary | std::ios::in | std::ios::out);
         const std::string bytes = bytes_of(CriteriaRecord{60, 0, 0, 0, 0, 0});
         file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
       }},
  };
  // Everyone asks for Science with 50%: granted under a requirement of 0, refused under 60.
  constexpr std::size_t count = 600'000;
  const std::vector<StudentRecord> students = asking_for_science_with_50(count);
  // Written once for all three changes, since a pass leaves the register as it was.
  write_students(students);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.title);
    // Puts the requirement back to 0 after the previous change left it at 60; otherwise the next
    // pass would refuse everyone from the start.
    write_criteria({0, 0, 0, 0, 0, 0});
    // Without this, a pass that wrote no list could be judged by the list of the change before it.
    std::filesystem::remove(folder_ / "elig_sc");
    RunningProgram pass(built_program(), folder_.path());
    pass.send("1\n3\n8\n0\n");
    // Changed once the pass has read a fifth of the register: the eligibility file is only put
    // in place at its end, so what the pass has read is the sign of how far it has come.
    const std::uint64_t fifth = count * sizeof(StudentRecord) / 5;
    // A limit on the waiting, so that a program that stops reading fails the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool under_way = false;
    while (!under_way && std::chrono::steady_clock::now() < deadline) {
      under_way = bytes_read_by(pass.pid()) > fifth;
      if (!under_way) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Made before the assertion and right after the wait, because the pass goes on granting all
    // the while and might otherwise reach the end of the register first.
    change.make(folder_.path());
    ASSERT_TRUE(under_way) << "the pass never got under way";
    ASSERT_TRUE(pass.wait_for(closing_screen, 1, 60));
    const std::optional<int> status = pass.wait_exit(10);
    const std::vector<StudentRecord> granted = read_records(folder_ / "elig_sc");
    // A fifth of the register is 6,240,000 bytes, or 120,000 records of 52. If 24 bytes of
    // criteria were read again for each applicant, the same count would stand for about 82,000, so
    // the bound is set lower, at 60,000.
    ASSERT_GE(granted.size(), count / 10);  // the reads counted take in those of the criteria
    ASSERT_LT(granted.size(), count) << "the change was never seen";
    // Rolls equal to their positions mean that the list has no gap: a single refusal before the
    // last grant would shift every roll after it.
    for (std::size_t k = 0; k < granted.size(); ++k) {
      ASSERT_EQ(granted[k].roll, static_cast<std::int32_t>(k)) << "granted after the change";
    }
    // Everyone not granted was refused on the screen exactly once, so no applicant was skipped or
    // decided twice around the change.
    EXPECT_EQ(occurrences(pass.out(), rejected), count - granted.size());
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
}

// Criteria that come to be unreadable in the middle of a pass (here a symbolic link renamed into
// the criteria file's place) stop it: no later applicant is decided on zeros, and the last pass's
// eligibility files stay as they were.
TEST_F(Selection, CriteriaUnreadableMidPassStopItAndKeepTheLastFiles) {
  constexpr std::size_t count = 600'000;
  const std::vector<StudentRecord> students = asking_for_science_with_50(count);
  write_students(students);
  // With 50% against 40 everyone is granted while the criteria can be read, so a refusal could
  // come only from the change.
  write_criteria({40, 0, 0, 0, 0, 0});
  // One record that this pass could not produce, put in all three files. Any rewriting shows, even
  // the emptying of a stream nobody asked for.
  const std::string last_pass = bytes_of({make_student("Old", 1, marks_for(90), 1, 1)});
  for (const char* name : {"elig_sc", "eligcom", "eligart"}) write(name, last_pass);
  // Prepared before the pass starts, so that one rename is enough to swap it in. Followed, the
  // link would read as an empty file, the case in which zeros might be taken for criteria.
  std::filesystem::create_symlink("/dev/null", folder_ / "criteria.link");
  // The shell sends standard error to a file in the folder, then exec puts the program in the
  // shell's own process. Without exec, pid() would name the waiting shell and its read count would
  // stand still. The argument after the script is its $0, here the program's path.
  RunningProgram pass("/bin/sh", folder_.path(), {"-c", "exec \"$0\" 2>errors", built_program().string()});
  pass.send("1\n3\n8\n0\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool under_way = false;
  while (!under_way && std::chrono::steady_clock::now() < deadline) {
    under_way = bytes_read_by(pass.pid()) > count * sizeof(StudentRecord) / 5;
    if (!under_way) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::filesystem::rename(folder_ / "criteria.link", folder_ / "criteria");
  ASSERT_TRUE(under_way) << "the pass never got under way";
  // Only the allotment stops: the program must return to the menu and take the remaining answers
  // to a normal end.
  ASSERT_TRUE(pass.wait_for(closing_screen, 1, 60));
  ASSERT_TRUE(pass.wait_exit(10).has_value());
  for (const char* name : {"elig_sc", "eligcom", "eligart"}) EXPECT_EQ(file(name), last_pass) << name;
  EXPECT_EQ(occurrences(pass.out(), rejected), 0u);
  const std::string err = file("errors");
  // How many applicants were decided depends on timing, so the message is checked by its beginning
  // and its end, leaving out the number between them.
  EXPECT_TRUE(
      err.starts_with("admission: criteria is a symbolic link; not opened\n"
                      "admission: the allotment stopped after "))
      << err;
  EXPECT_TRUE(err.ends_with(" applicants: the criteria could not be read again" + eligibility_set_left))
      << err;
  EXPECT_EQ(file("student"), bytes_of(students));
}

// The note on standard error for each way the criteria can be found, at choice 3 and choice 4, once
// per operation however many applicants are decided.
TEST_F(Selection, WhatTheCriteriaFileHoldsOrLacksIsToldOnce) {
  // Two applicants for two streams, so a note given per applicant or per stream would appear
  // twice.
  write_students({make_student("A", 1, marks_for(55), 1), make_student("B", 2, marks_for(30), 2)});
  const std::string missing = missing_criteria_note;
  struct Case {
    const char* title;
    bool criteria_file;
    std::string input;
    std::string err;
  };
  // The third case runs three operations in one program and expects three notes: the note belongs
  // to the operation and is not held back because an earlier one gave it.
  const Case cases[] = {
      {"allotment without the file", false, "3\n8\n0\n", missing},
      {"display without the file", false, "4\n8\n0\n", missing},
      {"both, twice", false, "3\n4\n3\n8\n0\n", missing + missing + missing},
      {"with the file", true, "3\n4\n8\n0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Clears what an earlier case wrote; removing a file that is not there is no error.
    std::filesystem::remove(folder_ / "criteria");
    if (c.criteria_file) write_criteria({50, 50, 50, 0, 0, 0});
    const RunResult result = run(c.input);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 0);
  }
}

// Criteria typed at choice 1 without a criteria file decide this run only, and the note says so.
TEST_F(Selection, CriteriaTypedWithoutAFileAreToldToCountForThisRunOnly) {
  // The macro declares login in this scope and leaves the test when no login can be prepared, so
  // it must stand directly in the test body.
  ADMISSION_LOGIN_OR_SKIP(folder_.path(), login);
  // Has to follow the login's preparation, because the setup tool is what makes the criteria file.
  std::filesystem::remove(folder_ / "criteria");
  // Requirements and seat counts are typed in turn, stream by stream, so 60 10 50 10 40 10 gives
  // the requirements 60, 50 and 40.
  const RunResult result = run("1\n" + login + "60 10 50 10 40 10\n4\n8\n0\n");
  EXPECT_EQ(result.err,
            "admission: there is no criteria file: the requirements in force count for this run only, until "
            "admission-setup makes the file that keeps them\n");
  EXPECT_NE(result.out.find(criteria_shown(60, 50, 40)), std::string::npos);
}

TEST_F(Selection, EligibilityFilesKeepTheStudentFileOrder) {
  write_criteria({50, 70, 40, 1, 1, 1});
  const StudentRecord a = make_student("A", 1, marks_for(55), 1);
  const StudentRecord b = make_student("B", 2, marks_for(41), 3);
  const StudentRecord c = make_student("C", 3, marks_for(90), 1);
  const StudentRecord d = make_student("D", 4, marks_for(69), 2);
  write_students({a, b, c, d});
  // Two records' length of old contents in the stream where D, with 69% against 70, is the only
  // one asking. The pass must empty this file although it grants nobody in it.
  write_file(folder_ / "eligcom", std::string(104, 'x'));
  RunResult first = run("3\n8\n0\n");
  EXPECT_EQ(first.out, start + menu + clear + rejected + allotment_done + menu + closing_screen);
  EXPECT_EQ(file("elig_sc"), bytes_of({allotted(a), allotted(c)}));
  EXPECT_EQ(file("eligart"), bytes_of(allotted(b)));
  EXPECT_EQ(file("eligcom"), "");
  const std::string science = file("elig_sc");
  // A second pass must replace the lists; appending would double them.
  run("3\n8\n0\n");
  EXPECT_EQ(file("elig_sc"), science);
}

TEST_F(Selection, MissingStudentFileEmptiesTheEligibilityFiles) {
  for (const char* name : eligibility_files) write_file(folder_ / name, std::string(52, 'x'));
  RunResult result = run("3\n8\n0\n");
  EXPECT_EQ(result.out, start + menu + clear + allotment_done + menu + closing_screen);
  for (const char* name : eligibility_files) EXPECT_EQ(file(name), "") << name;
  EXPECT_FALSE(file_exists(folder_ / "student"));
}

TEST_F(Selection, AllotmentListPagesInFileOrder) {
  const StudentRecord a = allotted(make_student("A", 1, marks_for(40), 1));
  const StudentRecord c = allotted(make_student("C", 3, marks_for(90), 1));
  // The four bytes after the last whole record must neither be shown as a card nor be cut off by
  // the listing.
  write_file(folder_ / "elig_sc", bytes_of({a, c}) + "tail");
  const std::string cards =
      card("A", 1, 40, "Science") + list_prompt + card("C", 3, 90, "Science") + list_prompt;
  // Only a small n stops the list: N and x go on. Two answers may share a line, as blanks between
  // them are skipped. The last card asks too, so two cards take two answers, and an n there
  // changes nothing.
  for (const char* answers : {"N\ny\n", "y y\n", "x\nn\n"}) {
    RunResult result = run(std::string("5\n1\n") + answers + "8\n0\n");
    EXPECT_EQ(result.out, start + menu + list_question + cards + menu + closing_screen) << answers;
  }
  RunResult stopped = run("5\n1\nn\n8\n0\n");
  EXPECT_EQ(stopped.out,
            start + menu + list_question + card("A", 1, 40, "Science") + list_prompt + menu + closing_screen);
  EXPECT_EQ(file("elig_sc"), bytes_of({a, c}) + "tail");
}

TEST_F(Selection, ListChoicesOutsideTheStreamsShowNothing) {
  write_file(folder_ / "elig_sc", bytes_of(allotted(make_student("A", 1, marks_for(40), 1))));
  // The nearest numbers on either side of the streams 1 to 3, and a negative one.
  for (const char* choice : {"0", "4", "-1"}) {
    RunResult lists = run(std::string("5\n") + choice + "\n8\n0\n");
    EXPECT_EQ(lists.out, start + menu + list_question + menu + closing_screen) << choice;
    RunResult merit = run(std::string("7\n") + choice + "\n8\n0\n");
    EXPECT_EQ(merit.out, start + menu + merit_question + menu + closing_screen) << choice;
    // A refused choice must not leave even an empty merit file behind.
    for (const char* name : merit_files) EXPECT_FALSE(file_exists(folder_ / name)) << name;
  }
  // A missing eligibility file lists nothing.
  RunResult empty = run("5\n2\n8\n0\n");
  EXPECT_EQ(empty.out, start + menu + list_question + menu + closing_screen);
}

struct MeritCase {
  // Also becomes part of the test's name, so it has to be unique and hold only letters and digits.
  const char* title;
  // The names must differ within a case, because the test finds a record again by its letter.
  std::vector<std::pair<char, std::int32_t>> file;  // name and percentage, in file order
  std::string ranked;                               // names in merit order
};

// Found by the test framework through the namespace; a failure then shows the title instead of the
// raw bytes of the case.
void PrintTo(const MeritCase& c, std::ostream* os) { *os << c.title; }

class MeritExamples : public Selection, public ::testing::WithParamInterface<MeritCase> {};

TEST_P(MeritExamples, RanksAsTheExchangeRankingDoes) {
  const MeritCase& c = GetParam();
  std::vector<StudentRecord> records;
  for (auto [name, percent] : c.file) {
    // The size is taken before the record is added, so rolls count up from 0 in file order.
    records.push_back(allotted(make_student(std::string(1, name), static_cast<std::int32_t>(records.size()),
                                            marks_for(percent), 2)));
  }
  write_file(folder_ / "eligcom", bytes_of(records));
  std::string cards;
  std::vector<StudentRecord> expected;
  // Puts the records in the expected order by looking up each letter, so the cards and the merit
  // file are both checked against the ranking written in the case.
  for (char name : c.ranked) {
    for (const StudentRecord& record : records) {
      if (record.name[0] != name) continue;
      expected.push_back(record);
      cards += card(std::string(1, name), record.roll, percentage(record), "Commerce") + merit_prompt;
    }
  }
  // One y for each card, run together because an answer is a single character. With no records
  // this leaves a blank line, which the menu skips.
  RunResult result = run("7\n2\n" + std::string(c.ranked.size(), 'y') + "\n8\n0\n");
  EXPECT_EQ(result.out,
            start + menu + merit_question + count_line(records.size()) + cards + menu + closing_screen);
  EXPECT_EQ(file("sellcom"), bytes_of(expected));
  EXPECT_EQ(file("eligcom"), bytes_of(records));
}

// Ties do not simply keep file order. Each place is compared with those after it and a higher
// percentage is exchanged into it. For P60 Q60 R70, R changes places with P, giving R Q P. For C60
// A50 D60 B70 the exchanges give B A D C, then B D A C, then B D C A.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeritExamples,
    ::testing::Values(MeritCase{"TieBehindAHigher", {{'P', 60}, {'Q', 60}, {'R', 70}}, "RQP"},
                      MeritCase{"Displaced", {{'C', 60}, {'A', 50}, {'D', 60}, {'B', 70}}, "BDCA"},
                      MeritCase{"AllEqual", {{'A', 5}, {'B', 5}, {'C', 5}}, "ABC"},
                      MeritCase{"Descending", {{'A', 9}, {'B', 5}, {'C', -5}}, "ABC"},
                      MeritCase{"Empty", {}, ""}),
    [](const auto& test_info) { return std::string(test_info.param.title); });

TEST_F(Selection, MeritListOfAnySizeCountsRanksAndWritesEveryRecord) {
  for (std::size_t size : {100u, 101u, 1000u}) {
    std::vector<StudentRecord> records;
    for (std::size_t i = 0; i < size; ++i) {
      // Record i has i percent, up to 999, so there are no ties and the ranking is the file
      // reversed: place k holds roll size - 1 - k.
      records.push_back(allotted(
          make_student("S", static_cast<std::int32_t>(i), marks_for(static_cast<std::int32_t>(i)), 3)));
    }
    write_file(folder_ / "eligart", bytes_of(records) + "partial");
    // The n stops the paging after the first card, yet the merit file must hold every record: it
    // does not depend on how far the user pages.
    RunResult result = run("7\n3\nn\n8\n0\n");
    std::string expected_start = start + menu + merit_question + count_line(size);
    // Compares only the screen up to the count line, which must leave out the incomplete record at
    // the end of the file.
    EXPECT_EQ(result.out.substr(0, expected_start.size()), expected_start) << size;
    std::vector<StudentRecord> ranked = read_records(folder_ / "sellart");
    ASSERT_EQ(ranked.size(), size);
    for (std::size_t k = 0; k < size; ++k) EXPECT_EQ(ranked[k].roll, static_cast<std::int32_t>(size - 1 - k));
    EXPECT_EQ(file("sellart").size(), size * 52);
  }
}

TEST_F(Selection, MissingEligibilityFileEmptiesTheMeritFile) {
  write_file(folder_ / "sell_sc", std::string(52, 'x'));
  RunResult result = run("7\n1\n8\n0\n");
  // No records still give a count line, with 0, and no card or prompt after it.
  EXPECT_EQ(result.out, start + menu + merit_question + count_line(0) + menu + closing_screen);
  EXPECT_EQ(file("sell_sc"), "");
}

// Under a memory limit that the program runs in but that has no room for the eligibility file,
// choice 7 says so and leaves the last merit file as it was; with the room, the same run ranks.
TEST_F(Selection, MeritListWithoutMemoryToRankItLeavesTheMeritFileWhole) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory needs no address space limit";
  const std::string old_merit = bytes_of({allotted(make_student("Old", 1, marks_for(70), 1))});
  write_file(folder_ / "sell_sc", old_merit);
  // All the records are alike, so any ranking of them gives the same bytes and the merit file can
  // be compared with the unsorted records.
  std::vector<StudentRecord> records(500'000, allotted(make_student("S", 2, marks_for(60), 1)));
  write_file(folder_ / "elig_sc", bytes_of(records));
  RunOptions options;
  options.input = "1\n7\n1\n8\n0\n";
  options.folder = folder_.path();
  // The limit is 25,165,824 bytes, while 500,000 records of 52 bytes need 26,000,000 for the table
  // alone.
  options.address_space_limit = rlim_t{24} << 20;  // a 26 MB table does not fit

  RunResult starved = run_program(built_program(), options);
  // The failure comes before the count line, and the program goes back to the menu instead of
  // ending.
  EXPECT_EQ(starved.out, start + menu + merit_question + menu + closing_screen);
  EXPECT_EQ(starved.err, "admission: not enough memory to rank elig_sc\n");
  EXPECT_EQ(starved.exit_status, 0);
  EXPECT_EQ(file("sell_sc"), old_merit);

  records.resize(1000);
  write_file(folder_ / "elig_sc", bytes_of(records));
  // This input needs an n that the first did not: a card is now shown and its prompt waits for an
  // answer.
  options.input = "1\n7\n1\nn\n8\n0\n";
  RunResult ranked = run_program(built_program(), options);
  EXPECT_EQ(ranked.out, start + menu + merit_question + count_line(1000) + card("S", 2, 60, "Science") +
                            merit_prompt + menu + closing_screen);
  EXPECT_EQ(ranked.err, "");
  EXPECT_EQ(file("sell_sc"), bytes_of(records));
}

// Ranking a million applicants takes at most 64 bytes of memory for each, beyond what the
// program takes for a thousand: the file's 52 and the ranking's.
TEST_F(Selection, MeritListTakesAtMost64BytesAnApplicant) {
  if (built_with_address_sanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory is counted too";
  const auto peak_kib = [this](std::size_t count) {
    std::vector<StudentRecord> records;
    records.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      // Percentages from 0 to 100 over and over, so the million records hold about ten thousand
      // ties at each value.
      records.push_back(allotted(
          make_student("S", static_cast<std::int32_t>(k), marks_for(static_cast<std::int32_t>(k % 101)), 1)));
    }
    write_file(folder_ / "elig_sc", bytes_of(records));
    RunOptions options;
    options.input = "1\n7\n1\nn\n8\n0\n";
    options.timeout_seconds = 60;
    const RunResult result = run_with(built_program(), options);
    // An ASSERT would not compile here, since it returns without a value and this lambda returns a
    // number.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(file("sell_sc").size(), count * sizeof(StudentRecord));
    return result.peak_memory_kib;
  };
  const long small = peak_kib(1000);
  const long large = peak_kib(1'000'000);
  // Taking the difference cancels what the program needs at any size. The limit of 64 bytes allows
  // about 62,400 KiB more for the million, or 12 bytes an applicant besides the record itself.
  const double bytes_each = static_cast<double>(large - small) * 1024 / (1'000'000 - 1000);
  EXPECT_LE(bytes_each, 64.0) << large << " KiB for a million, " << small << " KiB for a thousand";
}

TEST_F(Selection, EndOfInputStopsThePagingWhereItIs) {
  write_file(folder_ / "eligcom", bytes_of({allotted(make_student("A", 1, marks_for(40), 2)),
                                            allotted(make_student("B", 2, marks_for(50), 2))}));
  // Input ends at the first prompt, so the output must end there too: no second card, menu or
  // closing screen. B comes first here because 50% ranks above 40%, while the list below keeps
  // file order.
  RunResult merit = run("7\n2\n");
  EXPECT_EQ(merit.out,
            start + menu + merit_question + count_line(2) + card("B", 2, 50, "Commerce") + merit_prompt);
  EXPECT_EQ(merit.exit_status, 0);
  // The single y reaches the second card, and input then ends at its prompt.
  RunResult list = run("5\n2\ny\n");
  EXPECT_EQ(list.out, start + menu + list_question + card("A", 1, 40, "Commerce") + list_prompt +
                          card("B", 2, 50, "Commerce") + list_prompt);
  EXPECT_EQ(list.exit_status, 0);
}

}  // namespace
}  // namespace admission::testing
