// admission-report run as a program in a fresh folder: its CSV and text byte for byte, its merit
// order against the merit file the console program writes, the seat line, bad use, and that no
// data file ever changes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "report_fixture.h"
#include "terminal_runner.h"
#include "version.h"

namespace admission::testing {
namespace {

// Puts bytes behind the name's terminator without touching the rest of the record. The name must
// hold a terminator within its 20 bytes, or strlen runs on past it. The copy is capped at the room
// left: "Li" gives at = 3, so up to 17 bytes fit and the 10 of the sample all go in.
StudentRecord with_leftover(StudentRecord record, std::string_view after_terminator) {
  const std::size_t at = std::strlen(record.name) + 1;
  std::memcpy(record.name + at, after_terminator.data(), std::min(after_terminator.size(), 20 - at));
  return record;
}

// Awkward names: a comma, quotes, all 20 bytes with no terminator, UTF-8, empty, bytes left over
// after the terminator, and a control byte.
const StudentRecord comma = make_student("Rao, Asha", 101, {70, 80, 90, 60, 50}, 1);
// The marks add up to 376, and 376 / 5 = 75.2 is expected as 75, so this record also shows that
// the percentage drops its fraction.
const StudentRecord quotes = make_student("Asha \"Ash\" Rao", 102, {55, 65, 75, 85, 96}, 2, 2);
const StudentRecord full = make_student("ABCDEFGHIJKLMNOPQRST", 103, marks_for(60), 3, 0);
// The letter after \x91 is written as \x61 because a plain "a" is a hex digit and would be read as
// part of the escape before it. The marks sum to -3, which divides to 0, and stream code 7 is
// expected to print as None.
const StudentRecord utf8 = make_student("Zo\xc3\xab \xc3\x91\x61nd\xc3\xba", 104, {-3, 0, 0, 0, 0}, 7, 1);
// Stream code -1 prints as "Not assigned", unlike the 7 above, which prints as "None".
const StudentRecord empty_name = make_student("", 105, marks_for(100), -1, 3);
const StudentRecord leftover = with_leftover(make_student("Li", 106, marks_for(60), 1, 1), "garbage,\"x");
const StudentRecord bell = make_student("bell\x07", 107, marks_for(45), 2, 2);

// CSV lines end in CR LF, while the text format's lines end in a bare LF. The tests count and
// compare these endings, so a change to either shows up throughout.
const std::string applicant_header =
    "name,roll,eng,math,science,sst,language,percentage,preferred_stream,allotted_stream\r\n";
const std::string merit_header =
    "rank,name,roll,eng,math,science,sst,language,percentage,preferred_stream,allotted_stream,within_"
    "seats\r\n";
const std::string criteria_header = "stream,required_percentage,seats\r\n";
// Ends in its own newline because it is used in two places: on standard error behind the program's
// name for CSV, and inside the listing, under the title, for text.
const std::string no_allotment_notice =
    "the allotment is out of date: no allotment has been made here (an eligibility file is missing); "
    "choice 3 of admission brings it up to date\n";

TEST_F(ReportProgram, RegisterCsvKeepsEveryNameByteForByte) {
  // The 16 stray bytes at the end are less than one 52-byte record, so they must be dropped
  // without adding a row or an error.
  write("student", bytes_of({comma, quotes, full, utf8, empty_name, leftover, bell}) + "part of a record");
  const RunResult result = report({"register"});
  // What the text says above the table goes to standard error, so that the file stays data alone.
  EXPECT_EQ(result.err, "admission-report: " + no_allotment_notice);
  EXPECT_EQ(result.exit_status, 0);
  // A name is quoted only when it holds a comma or a quote, and inner quotes are doubled. "Li"
  // stays bare because what follows its terminator is not part of the name, and the control byte
  // goes out raw. The last column does not echo the record's own allotted code: roll 102 carries 2
  // yet reads "not allotted yet".
  EXPECT_EQ(result.out, applicant_header +
                            "\"Rao, Asha\",101,70,80,90,60,50,70,Science,not allotted yet\r\n"
                            "\"Asha \"\"Ash\"\" Rao\",102,55,65,75,85,96,75,Commerce,not allotted yet\r\n"
                            "ABCDEFGHIJKLMNOPQRST,103,60,60,60,60,60,60,Arts,not allotted yet\r\n"
                            "Zo\xc3\xab \xc3\x91\x61nd\xc3\xba,104,-3,0,0,0,0,0,None,none\r\n"
                            ",105,100,100,100,100,100,100,Not assigned,none\r\n"
                            "Li,106,60,60,60,60,60,60,Science,not allotted yet\r\n"
                            "bell\x07,107,45,45,45,45,45,45,Commerce,not allotted yet\r\n");
}

TEST_F(ReportProgram, RegisterTextAlignsByDisplayWidthAndEscapesControlBytes) {
  write("student", bytes_of({comma, full, utf8, empty_name, bell}));
  // The name column is 20 wide, set by the full name. "Zoë Ñandú" takes 12 bytes but 9 columns, so
  // it gets 11 spaces of padding; counting bytes would shift its row left by three. The bell byte
  // becomes the four characters \x07, which makes that name 8 columns wide.
  EXPECT_EQ(
      output_of({"register", "--format", "text"}),
      "Register (5 applicants)\n" + no_allotment_notice +
          "Name                  Roll  Eng  Math  Sci  SST  Lang  Pct  Preferred     Allotted\n"
          "Rao, Asha              101   70    80   90   60    50   70  Science       not allotted yet\n"
          "ABCDEFGHIJKLMNOPQRST   103   60    60   60   60    60   60  Arts          not allotted yet\n"
          "Zo\xc3\xab \xc3\x91\x61nd\xc3\xba              104   -3     0    0    0     0    0  None        "
          "  none\n"
          "                       105  100   100  100  100   100  100  Not assigned  none\n"
          "bell\\x07               107   45    45   45   45    45   45  Commerce      not allotted yet\n");
}

TEST_F(ReportProgram, AllotmentListIsTheEligibilityFileInFileOrder) {
  // Rolls 106, 104, 101 are neither in roll order nor in percentage order, so any sorting would
  // show. Here the last column is the record's own allotted code, so roll 104, "none" in the
  // register, reads Science.
  write("elig_sc", bytes_of({leftover, utf8, comma}));
  write("eligcom", bytes_of({quotes}));
  EXPECT_EQ(output_of({"allotment", "science"}),
            applicant_header +
                "Li,106,60,60,60,60,60,60,Science,Science\r\n"
                "Zo\xc3\xab \xc3\x91\x61nd\xc3\xba,104,-3,0,0,0,0,0,None,Science\r\n"
                "\"Rao, Asha\",101,70,80,90,60,50,70,Science,Not assigned\r\n");
  // Covers the joined form --format=text, where other tests pass the value as a separate argument,
  // and the singular "1 applicant".
  EXPECT_EQ(output_of({"allotment", "commerce", "--format=text"}),
            "Allotment list: Commerce (1 applicant)\n"
            "Name            Roll  Eng  Math  Sci  SST  Lang  Pct  Preferred  Allotted\n"
            "Asha \"Ash\" Rao   102   55    65   75   85    96   75  Commerce   Commerce\n");
}

// Percentages 60, 50, 60, 70, 50 in file order: the exchange ranking puts the second 60 before
// the first, and keeps the 50s as they stand.
const std::vector<StudentRecord> merit_fixture = {
    make_student("Rao, Asha", 1, marks_for(60), 2, 2),
    make_student("", 2, marks_for(50), 2, 2),
    make_student("Zo\xc3\xab", 3, marks_for(60), 2, 2),
    make_student("Asha \"Ash\"", 4, marks_for(70), 2, 2),
    make_student("ABCDEFGHIJKLMNOPQRST", 5, {50, 50, 50, 50, 54}, 2, 2),
};

// The two 60s turn round because the 70, on its way to the top, changes places with roll 1, which
// then sits behind roll 3. A stable sort would give 1 before 3 and fail here. Roll 5 has 254
// marks, 50.8 cut to 50, so it ties with roll 2 and stays behind it.
TEST_F(ReportProgram, MeritListRanksAsTheProgramDoesWithSeats) {
  write("eligcom", bytes_of(merit_fixture));
  // The values are the three required percentages, then the three seat counts, both in the order
  // science, commerce, arts. Commerce thus needs 55 and has 2 seats. The 50s are still listed, so
  // the required percentage does not filter the merit list; only the seats decide the last column.
  write_criteria({0, 55, 0, 9, 2, 9});
  EXPECT_EQ(output_of({"merit", "commerce"}),
            merit_header +
                "1,\"Asha \"\"Ash\"\"\",4,70,70,70,70,70,70,Commerce,Commerce,yes\r\n"
                "2,Zo\xc3\xab,3,60,60,60,60,60,60,Commerce,Commerce,yes\r\n"
                "3,\"Rao, Asha\",1,60,60,60,60,60,60,Commerce,Commerce,no\r\n"
                "4,,2,50,50,50,50,50,50,Commerce,Commerce,no\r\n"
                "5,ABCDEFGHIJKLMNOPQRST,5,50,50,50,50,54,50,Commerce,Commerce,no\r\n");
  EXPECT_EQ(
      output_of({"merit", "commerce", "--format", "text"}),
      "Merit list: Commerce (5 applicants)\n"
      "Rank  Name                  Roll  Eng  Math  Sci  SST  Lang  Pct  Preferred  Allotted  In seats\n"
      "   1  Asha \"Ash\"               4   70    70   70   70    70   70  Commerce   Commerce  yes\n"
      "   2  Zo\xc3\xab                      3   60    60   60   60    60   60  Commerce   Commerce  yes\n"
      "   3  Rao, Asha                1   60    60   60   60    60   60  Commerce   Commerce  no\n"
      "   4                           2   50    50   50   50    50   50  Commerce   Commerce  no\n"
      "   5  ABCDEFGHIJKLMNOPQRST     5   50    50   50   50    54   50  Commerce   Commerce  no\n"
      "ranks 2 to 3 share 60% across the seat line of 2\n");
  // The ranking is worked out for the output alone. The report must not leave a merit file behind,
  // since that file belongs to the console program.
  EXPECT_FALSE(file_exists(folder_ / "sellcom"));
  // The stream as the screens spell it.
  EXPECT_EQ(output_of({"merit", "Commerce"}), output_of({"merit", "commerce"}));
  // Stream names match in any letter case, but must be whole:
  // BadUseExitsTwoWithTheUsageOnStandardError expects "Scien" to be refused.
  EXPECT_EQ(output_of({"merit", "COMMERCE"}), output_of({"merit", "commerce"}));
}

TEST_F(ReportProgram, CriteriaAreTheFilesFirst24Bytes) {
  // Six different values, so a row that paired a percentage with the wrong stream's seats could
  // not pass: the first goes with the fourth, the second with the fifth, the third with the sixth.
  write_criteria({60, 70, 80, 30, 20, 10});
  EXPECT_EQ(output_of({"criteria"}), criteria_header + "Science,60,30\r\nCommerce,70,20\r\nArts,80,10\r\n");
  EXPECT_EQ(output_of({"criteria", "--format", "text"}),
            "Admission criteria\n"
            "Stream    Required %  Seats\n"
            "Science           60     30\n"
            "Commerce          70     20\n"
            "Arts              80     10\n");
  // The first value is negative and must print as it stands. The six extra bytes after the record
  // are ignored.
  write("criteria", bytes_of(CriteriaRecord{-1, 2, 3, 4, 5, 6}) + "longer");
  EXPECT_EQ(output_of({"criteria"}), criteria_header + "Science,-1,4\r\nCommerce,2,5\r\nArts,3,6\r\n");
}

TEST_F(ReportProgram, ShortCriteriaFileReplacesOnlyLeadingBytesOfZeros) {
  // The length 6 is given because the text holds zero bytes, at which a plain conversion would
  // stop. The bytes 07 01 fill the low half of the second number, 7 + 1 * 256 = 263, and what the
  // file does not reach stays 0.
  write("criteria", std::string("\x32\x00\x00\x00\x07\x01", 6));  // sc_marks 50, then half of com_marks
  EXPECT_EQ(output_of({"criteria"}), criteria_header + "Science,50,0\r\nCommerce,263,0\r\nArts,0,0\r\n");
  // 20 bytes end exactly between two numbers, so five are read whole and only the arts seats fall
  // back to 0.
  write("criteria", bytes_of(CriteriaRecord{1, 2, 3, 4, 5, 6}).substr(0, 20));  // all but art_seats
  EXPECT_EQ(output_of({"criteria"}), criteria_header + "Science,1,4\r\nCommerce,2,5\r\nArts,3,0\r\n");
}

// CSV gives the bare header in both cases, so a reader of the CSV cannot tell a missing file from
// an empty one. The text format tells them apart.
TEST_F(ReportProgram, MissingOrEmptyCriteriaFile) {
  EXPECT_EQ(output_of({"criteria"}), criteria_header);
  EXPECT_EQ(output_of({"criteria", "--format", "text"}), "Admission criteria: there is no criteria file\n");
  write("criteria", "");
  EXPECT_EQ(output_of({"criteria"}), criteria_header);
  EXPECT_EQ(output_of({"criteria", "--format", "text"}), "Admission criteria: the criteria file is empty\n");
}

// One list that has nothing to show: the arguments that ask for it, the data file it reads, and
// what it must print in each of the two formats.
struct EmptyCase {
  std::vector<std::string> arguments;
  const char* file;
  std::string csv;
  std::string text;
};

TEST_F(ReportProgram, MissingEmptyOrPartialFilesGiveEmptyLists) {
  const EmptyCase cases[] = {
      {{"register"}, "student", applicant_header, "Register is empty\n"},
      {{"allotment", "arts"}, "eligart", applicant_header, "Allotment list: Arts is empty\n"},
      {{"merit", "science"}, "elig_sc", merit_header, "Merit list: Science is empty\n"},
  };
  for (const EmptyCase& c : cases) {
    // "missing" is a marker, not contents: with it the file is removed and not written again. The
    // 51 bytes are one short of a whole record, so they count as no record at all.
    for (const std::string& contents : {std::string("missing"), std::string(), std::string(51, 'x')}) {
      std::filesystem::remove(folder_ / c.file);
      if (contents != "missing") write(c.file, contents);
      // A copy, so that the format option does not stay in the arguments used for the CSV run of
      // the next round.
      std::vector<std::string> text = c.arguments;
      text.insert(text.end(), {"--format", "text"});
      EXPECT_EQ(output_of(c.arguments), c.csv) << c.file << " " << contents.size();
      EXPECT_EQ(output_of(text), c.text) << c.file << " " << contents.size();
    }
  }
}

// One number of seats set against the same six applicants, whose percentages in merit order are
// 90, 78, 78, 78, 78, 70.
struct SeatCase {
  const char* title;
  std::optional<std::int32_t> seats;  // none: no criteria file
  std::string within;                 // y or n per rank
  std::string tie_line;               // the text format's last line, or empty when there is none
};

// GoogleTest finds this through the parameter's namespace, so it must stay beside SeatCase.
// Failures then show the title instead of the raw bytes of the struct.
void PrintTo(const SeatCase& c, std::ostream* os) { *os << c.title; }

// The leading :: is needed: inside this namespace a plain testing:: would mean admission::testing.
class SeatLine : public ReportProgram, public ::testing::WithParamInterface<SeatCase> {};

TEST_P(SeatLine, MarksSeatsAndReportsTiesAcrossTheLastSeat) {
  const SeatCase& c = GetParam();
  std::vector<StudentRecord> records;
  // Rolls are 1 to 6 by place in the file, which lets the test find a record again as records[roll
  // - 1].
  for (const std::int32_t percent : {78, 90, 78, 70, 78, 78}) {
    records.push_back(
        make_student("S", static_cast<std::int32_t>(records.size() + 1), marks_for(percent), 3, 3));
  }
  write("eligart", bytes_of(records));
  // Science and commerce get 99 seats so that a report using another stream's count would mark all
  // six as within the seats. With no value the file is not written at all.
  if (c.seats) write_criteria({0, 0, 0, 99, 99, *c.seats});
  // Merit order: 90 (roll 2), then the 78s in file order (1, 3, 5, 6), then 70 (roll 4).
  const std::int32_t rolls[] = {2, 1, 3, 5, 6, 4};
  std::string expected = merit_header;
  for (std::size_t k = 0; k < 6; ++k) {
    const StudentRecord& r = records[static_cast<std::size_t>(rolls[k] - 1)];
    // One number serves for all five marks and the percentage, because the marks of a record are
    // equal here and so is their average.
    const std::string p = std::to_string(percentage(r));
    expected += std::to_string(k + 1) + ",S," + std::to_string(r.roll) + "," + p + "," + p + "," + p + "," +
                p + "," + p + "," + p + ",Arts,Arts," + (c.within[k] == 'y' ? "yes" : "no") + "\r\n";
  }
  EXPECT_EQ(output_of({"merit", "arts"}), expected);
  const std::string text = output_of({"merit", "arts", "--format", "text"});
  // The text ends in a newline, so the search starts one character before it and finds the end of
  // the line above. The result keeps its own newline, which is why the comparison below adds one.
  const std::string last_line = text.substr(text.rfind('\n', text.size() - 2) + 1);
  if (c.tie_line.empty()) {
    EXPECT_EQ(text.find("seat line"), std::string::npos) << text;
    // With no tie to report, the row of rank 6 must be the very last line, with nothing after it.
    EXPECT_TRUE(last_line.starts_with("   6  S")) << last_line;
  } else {
    EXPECT_EQ(last_line, c.tie_line + "\n");
  }
}

// A tie is reported only when the last applicant inside the seats and the first one outside have
// the same percentage. With 3 seats, ranks 3 and 4 both have 78, and the whole run of 2 to 5 is
// named. With 5 seats it is 78 against 70, with 1 seat 90 against 78, so neither is a tie. With
// none, or enough for everyone, no line falls inside the list. The titles become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SeatLine,
                         ::testing::Values(SeatCase{"TieAcrossTheLine", 3, "yyynnn",
                                                    "ranks 2 to 5 share 78% across the seat line of 3"},
                                           SeatCase{"TieJustPastTheFirstSeat", 2, "yynnnn",
                                                    "ranks 2 to 5 share 78% across the seat line of 2"},
                                           SeatCase{"TieEndingExactlyAtTheLine", 5, "yyyyyn", ""},
                                           SeatCase{"TieStartingJustAfterTheLine", 1, "ynnnnn", ""},
                                           SeatCase{"NoCriteriaFile", std::nullopt, "nnnnnn", ""},
                                           SeatCase{"NoSeats", 0, "nnnnnn", ""},
                                           SeatCase{"NegativeSeats", -4, "nnnnnn", ""},
                                           SeatCase{"SeatsForEveryone", 6, "yyyyyy", ""},
                                           SeatCase{"SeatsLargerThanTheList", 1000, "yyyyyy", ""}),
                         [](const auto& test_info) { return std::string(test_info.param.title); });

// Many records in few percentage classes, marks spread so that truncation decides some of them.
std::vector<StudentRecord> tied_table(std::size_t count, int classes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<StudentRecord> records;
  for (std::size_t k = 0; k < count; ++k) {
    const auto mark = [&] {
      return 60 + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(classes));
    };
    // Braces fix the order of the five draws from left to right; plain call arguments would leave
    // it to the compiler and the table could differ.
    const Marks marks{mark(), mark(), mark(), mark(), mark()};
    records.push_back(
        make_student("S" + std::to_string(k), static_cast<std::int32_t>(1000 + k), marks, 1, 1));
  }
  return records;
}

// Takes the records as already ranked and numbers them by position; it does not sort. Names go out
// unquoted and both stream columns read Science, so it suits only tables such as those of
// tied_table.
std::string merit_csv_of(const std::vector<StudentRecord>& ranked, std::int32_t seats) {
  std::string csv = merit_header;
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    const StudentRecord& r = ranked[k];
    csv += std::to_string(k + 1) + "," + std::string(name_of(r)) + "," + std::to_string(r.roll);
    for (const std::int32_t v : {r.eng, r.math, r.science, r.sst, r.language, percentage(r)}) {
      csv += "," + std::to_string(v);
    }
    // The sign is tested before the cast, since a negative count turned into size_t would be huge
    // and put everyone within the seats.
    csv +=
        std::string(",Science,Science,") + (seats > 0 && k < static_cast<std::size_t>(seats) ? "yes" : "no");
    csv += "\r\n";
  }
  return csv;
}

// The two programs rank on their own and must agree on ties too, where the order comes from the
// exchanges and not from the file. Rolls differ within a table, so two equal percentages in the
// wrong order still make the texts differ.
TEST_F(ReportProgram, MeritOrderIsTheMeritFileTheConsoleProgramWrites) {
  struct Table {
    std::size_t count;
    int classes;
    std::int32_t seats;
  };
  for (const Table t : {Table{300, 2, 150}, Table{400, 6, 37}, Table{257, 30, 0}, Table{1, 1, 1}}) {
    // Removes the last round's merit file, so that an old one cannot be read as this round's
    // result.
    std::filesystem::remove(folder_ / "sell_sc");
    write("elig_sc", bytes_of(tied_table(t.count, t.classes, static_cast<std::uint32_t>(t.count))));
    write_criteria({0, 0, 0, t.seats, 0, 0});
    // The report runs before the console program has written its merit file, so it cannot have
    // taken the order from there.
    const std::string report_csv = output_of({"merit", "science"});
    ASSERT_EQ(run_input("1\n7\n1\nn\n8\n0\n").exit_status, 0);
    const std::vector<StudentRecord> merit_file = read_records(folder_ / "sell_sc");
    // Stops here when the sizes differ, as comparing two long lists row by row would then say
    // little.
    ASSERT_EQ(merit_file.size(), t.count);
    EXPECT_EQ(report_csv, merit_csv_of(merit_file, t.seats))
        << t.count << " records, " << t.classes << " marks";
  }
}

// Arguments that must be refused, with the message expected between the program's name and the
// usage text.
struct BadUse {
  std::vector<std::string> arguments;
  std::string error;
};

TEST_F(ReportProgram, BadUseExitsTwoWithTheUsageOnStandardError) {
  write("student", bytes_of({comma}));
  // The formats fail in two ways: "xml" is no format at all, while "svg" is one that the allotment
  // list does not offer. In the same way --raw is a known option that does not go with html.
  const BadUse cases[] = {
      {{}, "missing list name"},
      {{"students"}, "unknown list 'students'"},
      {{"merit"}, "missing stream after 'merit'"},
      {{"allotment"}, "missing stream after 'allotment'"},
      {{"merit", "physics"}, "unknown stream 'physics'; choose science, commerce or arts"},
      {{"allotment", "Scien"}, "unknown stream 'Scien'; choose science, commerce or arts"},
      {{"register", "--format", "xml"}, "unknown format 'xml'"},
      {{"register", "--format"}, "option '--format' requires an argument"},
      {{"register", "extra"}, "unexpected argument 'extra'"},
      {{"merit", "arts", "science"}, "unexpected argument 'science'"},
      {{"criteria", "-v"}, "unrecognized option '-v'"},
      {{"allotment", "arts", "--format", "svg"}, "format 'svg' is only for a merit, offers or waiting list"},
      {{"merit", "arts", "--format", "html", "--raw"}, "option '--raw' is only for CSV"},
  };
  for (const BadUse& c : cases) {
    RunResult result = report(c.arguments);
    // Status 2 is kept for bad use; failures while running, such as a failed write or too little
    // memory, exit with 1.
    EXPECT_EQ(result.exit_status, 2) << c.error;
    EXPECT_EQ(result.out, "") << c.error;
    EXPECT_EQ(result.err,
              "admission-report: " + c.error +
                  "\nUsage: admission-report register|allotment STREAM|merit STREAM|criteria|offers "
                  "STREAM|waiting STREAM|letters STREAM [--format csv|text|html|svg] [--raw] [--bom]\nTry "
                  "'admission-report --help' for more "
                  "information.\n");
  }
}

TEST_F(ReportProgram, HelpAndVersion) {
  RunResult help = report({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(
      help.out.starts_with("Usage: admission-report register|allotment STREAM|merit STREAM|criteria"));
  EXPECT_NE(help.out.find("--format csv|text"), std::string::npos);
  EXPECT_EQ(help.err, "");
  // The stream after "merit" is left out on purpose: --version is answered before the arguments
  // are checked for being complete.
  RunResult version = report({"merit", "--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("admission-report ") + admission::program_version + "\n");
}

TEST_F(ReportProgram, WriteErrorOnStandardOutputExitsOne) {
  // Small enough for one final write, and large enough to fail in the middle of the rows.
  for (const std::size_t count : {std::size_t{1}, std::size_t{40000}}) {
    write("student", bytes_of(std::vector<StudentRecord>(count, comma)));
    RunOptions options;
    // The shell takes the next argument, the program's path, as $0. exec replaces the shell with
    // the report, so the status seen is the report's own. Writes to /dev/full fail as on a full
    // disk.
    options.arguments = {"-c", "exec \"$0\" register --format text >/dev/full",
                         built_program("admission-report").string()};
    // Taken after the student file is written, so the comparison below covers only what the report
    // itself did to the folder.
    const Snapshot before = snapshot(folder_.path());
    RunResult result = run_with("/bin/sh", options);
    EXPECT_EQ(result.exit_status, 1) << count;
    EXPECT_EQ(result.err, "admission-report: cannot write to standard output: No space left on device\n")
        << count;
    EXPECT_EQ(snapshot(folder_.path()), before);
  }
}

// The program's output when its standard output is a terminal.
std::string output_on_a_terminal(const std::filesystem::path& folder, const char* list) {
  TerminalOptions options;
  options.arguments = {list};
  options.output_only = true;
  TerminalProgram report(built_program("admission-report"), folder, options);
  EXPECT_TRUE(report.started());
  EXPECT_TRUE(report.read_to_end());
  EXPECT_EQ(report.wait_exit(), 0);
  return report.shown();
}

// The same data gives an escaped bell and aligned columns on a terminal, but the raw byte and CSV
// otherwise, with no --format in either run.
TEST_F(ReportProgram, TextOnATerminalAndCsvElsewhereByDefault) {
  write("student", bytes_of({bell}));
  for (const Stream& stream : streams) write(stream.eligibility_file, "");  // an allotment granted no one
  // The terminal turns each line end into CR LF.
  EXPECT_EQ(output_on_a_terminal(folder_.path(), "register"),
            "Register (1 applicant)\r\n"
            "Name      Roll  Eng  Math  Sci  SST  Lang  Pct  Preferred  Allotted\r\n"
            "bell\\x07   107   45    45   45   45    45   45  Commerce   rejected\r\n");
  EXPECT_EQ(output_of({"register"}),
            applicant_header + "bell\x07,107,45,45,45,45,45,45,Commerce,rejected\r\n");
}

}  // namespace
}  // namespace admission::testing

namespace admission::testing {
namespace {

// Under a memory limit that the report runs in but that has no room for the list, it says so and
// exits 1 with nothing on standard output; with the room the same run lists.
// Standard output redirected to a file under a file-size limit: the report says why it stopped,
// as for any other failed write, rather than dying by SIGXFSZ without a word.
TEST_F(ReportProgram, AFileSizeLimitOnTheOutputIsAWriteError) {
  // A thousand rows of about 50 bytes are far more than the single block allowed below, whether
  // the shell counts blocks of 512 or 1024 bytes.
  write("student", bytes_of(std::vector<StudentRecord>(1000, comma)));
  for (const Stream& stream : streams) write(stream.eligibility_file, "");
  RunOptions options;
  // The limit applies to regular files, hence the redirection to out.csv. With && the report does
  // not run if the limit could not be set.
  options.arguments = {"-c", "ulimit -f 1 && exec \"$0\" register --format csv > out.csv",
                       built_program("admission-report").string()};
  const RunResult result = run_with("/bin/sh", options);
  // Zero means the process was not killed. A process that ignores SIGXFSZ gets an error from the
  // write instead, and that error is the "File too large" expected below.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "admission-report: cannot write to standard output: File too large\n");
}

// --bom puts the UTF-8 byte-order mark before a CSV, and only there.
TEST_F(ReportProgram, BomStartsTheCsvAndNothingElse) {
  write("student", bytes_of({utf8}));
  for (const Stream& stream : streams) write(stream.eligibility_file, "");
  write_criteria({60, 50, 40, 3, 2, 1});
  const std::string bom = "\xEF\xBB\xBF";
  // The first element spells out its type because the loop takes the element type from it; the
  // braces after it have none of their own.
  for (const std::vector<std::string>& list :
       {std::vector<std::string>{"register"}, {"allotment", "arts"}, {"merit", "science"}, {"criteria"}}) {
    SCOPED_TRACE(list.front());
    std::vector<std::string> plain = list;
    plain.emplace_back("--format=csv");
    std::vector<std::string> marked = plain;
    marked.emplace_back("--bom");
    const std::string without = output_of(plain);
    EXPECT_FALSE(without.starts_with(bom));
    // Comparing the whole output shows that the mark stands once, before the header, and changes
    // nothing else.
    EXPECT_EQ(output_of(marked), bom + without);
  }
  // With the text format, --bom is bad use and not quietly ignored.
  const RunResult text = report({"register", "--format", "text", "--bom"});
  EXPECT_EQ(text.exit_status, 2);
  EXPECT_TRUE(text.err.starts_with("admission-report: option '--bom' is only for CSV\n")) << text.err;
}

TEST_F(ReportProgram, ListWithoutMemoryForItSaysSoAndExitsOne) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory needs no address space limit";
  struct Case {
    std::vector<std::string> arguments;
    const char* file;
    std::string message;
    std::string listed_err;  // when the list fits: the register was never allotted
  };
  // The first two cases read the same file but must name different steps, ranking and reading, so
  // the message tells which list ran short.
  const Case cases[] = {
      {{"merit", "commerce"}, "eligcom", "admission-report: not enough memory to rank eligcom\n", ""},
      {{"allotment", "commerce"}, "eligcom", "admission-report: not enough memory to read eligcom\n", ""},
      {{"register"},
       "student",
       "admission-report: not enough memory to read student\n",
       "admission-report: " + no_allotment_notice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    // Both files go, so that a case starts with only the data file it writes itself.
    std::filesystem::remove(folder_ / "eligcom");
    std::filesystem::remove(folder_ / "student");
    std::vector<StudentRecord> records(500'000, make_student("S", 2, marks_for(60), 2, 2));
    write(c.file, bytes_of(records));  // 26 MB
    RunOptions options;
    options.arguments = c.arguments;
    // 24 MiB is 25,165,824 bytes, less than the 26,000,000 of the file's 500,000 records of 52
    // bytes, so the list cannot fit whatever else the program uses.
    options.address_space_limit = rlim_t{24} << 20;
    const RunResult starved = run_with(built_program("admission-report"), options);
    EXPECT_EQ(starved.out, "");
    EXPECT_EQ(starved.err, c.message);
    EXPECT_EQ(starved.exit_status, 1);

    // The same limit with 52,000 bytes of records must succeed, which shows that the failure above
    // came from the list's size and not from the program being unable to start.
    records.resize(1000);
    write(c.file, bytes_of(records));
    const RunResult listed = run_with(built_program("admission-report"), options);
    EXPECT_EQ(listed.err, c.listed_err);
    EXPECT_EQ(listed.exit_status, 0);
    // One header line and 1000 rows.
    EXPECT_EQ(occurrences(listed.out, "\r\n"), 1001U);
  }
}

// The merit list of a million applicants takes at most 64 bytes of memory for each, beyond what
// the report takes for a thousand: the file's 52 and the ranking's.
TEST_F(ReportProgram, MeritListTakesAtMost64BytesAnApplicant) {
  if (built_with_address_sanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory is counted too";
  // Writes a list of the given length, ranks it in a separate process and returns that process's
  // peak memory. Percentages run through 0 to 100 again and again, so the million holds about
  // 9,900 applicants for each value.
  const auto peak_kib = [this](std::size_t count) {
    std::vector<StudentRecord> records;
    records.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      records.push_back(make_student("S", static_cast<std::int32_t>(k),
                                     marks_for(static_cast<std::int32_t>(k % 101)), 1, 1));
    }
    write("elig_sc", bytes_of(records));
    RunOptions options;
    options.arguments = {"merit", "science"};
    options.timeout_seconds = 60;
    const RunResult result = run_with(built_program("admission-report"), options);
    EXPECT_EQ(result.exit_status, 0);
    // Checks that the whole list came out, since a run that stopped early would show a low peak
    // and pass.
    EXPECT_EQ(occurrences(result.out, "\r\n"), count + 1);
    return result.peak_memory_kib;
  };
  const long small = peak_kib(1000);
  const long large = peak_kib(1'000'000);
  // Subtracting the small run takes out what the program uses at any length, leaving the cost of
  // 999,000 more applicants. At 64 bytes each the difference may be at most 62,437.5 KiB; the
  // file's 52 bytes leave 12 for the ranking.
  const double bytes_each = static_cast<double>(large - small) * 1024 / (1'000'000 - 1000);
  EXPECT_LE(bytes_each, 64.0) << large << " KiB for a million, " << small << " KiB for a thousand";
}

}  // namespace
}  // namespace admission::testing
