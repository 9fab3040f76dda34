// admission-import run as a program in a fresh folder: the round trip through the dialogue and the
// report, the files it accepts and the records they give byte for byte, and a table of bad files,
// each with its exact message and the folder left as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include "import_support.h"
#include "version.h"

namespace admission::testing {
namespace {

// How the messages about the file applicants.csv begin.
const std::string e = "admission-import: applicants.csv";

// Each test drives the program through import(), which runs it in folder_, and then looks at three
// things: the exit status, the exact text on stdout and stderr, and the bytes of the student file.
// GoogleTest builds a new fixture object for each test, so no test inherits a register from
// another, and a test that needs earlier applicants has to put them there itself.
class Import : public ::testing::Test {
 protected:
  // The input string becomes the program's standard input, which matters for the tests that pass
  // "-" as the file. The exit status is left unchecked here so that refusals can go through the
  // same helper.
  RunResult import(std::vector<std::string> arguments, std::string input = "") {
    return import_in(folder_.path(), std::move(arguments), std::move(input));
  }
  // Imports csv as applicants.csv, expecting success and nothing on stderr but `warnings`.
  std::string import_good(const std::string& csv, std::vector<std::string> options = {},
                          const std::string& warnings = "") {
    // Writing comes first and replaces any earlier applicants.csv, so one test can call this
    // helper several times with different contents.
    write_file(folder_ / "applicants.csv", csv);
    // The file name goes after the options. The copy taken by value is extended, so the caller's
    // vector stays as it was.
    options.push_back("applicants.csv");
    // The checks below are EXPECT and not ASSERT because GoogleTest's fatal assertions need a
    // function returning void, and this one returns stdout. After a failure the caller therefore
    // still goes on.
    const RunResult result = import(options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, warnings);
    return result.out;
  }
  // Reads the student file anew at each call, so it shows the state after the latest run and not a
  // cached one.
  std::vector<StudentRecord> stored() const { return read_records(folder_ / "student"); }
  TempFolder folder_;
};

// Names a spreadsheet holds: commas, quotes, UTF-8, blanks at either end, ones a spreadsheet
// would take for formulas, an apostrophe, and ones the dialogue cuts to 19 bytes.
std::string awkward_name(int k) {
  // In the third name the letter a is written \x61, because a hex escape takes in as many hex
  // digits as follow: a plain a after \x91 would be read as part of that escape.
  static const std::vector<std::string> names = {
      "Rao, Asha",
      "Asha \"Ash\" Rao",
      "Zo\xc3\xab \xc3\x91\x61nd\xc3\xba",
      " Ravi Kumar ",
      "=SUM(A1)",
      "+91 Rao",
      "-Minus",
      "@home",
      "O'Neill",
      "'Quoted",
      "Maximiliana Fern\xc3\xa1ndez-Oyelaran",
      "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99\xe5\xa4\xa7\xe5\x85\xb5\xe7\x8e\x8b\xe4\xb8\x89",
  };
  // Each third k takes a name from the table and the rest get a plain one: k = 0 gives "Rao,
  // Asha", k = 3 the name with quotes, k = 4 "Applicant 4". The twelve names start over at k = 36,
  // since 36 / 3 % 12 is 0, so names repeat and the roll has to tell applicants apart.
  if (k % 3 == 0) return names[static_cast<std::size_t>(k / 3) % names.size()];
  return "Applicant " + std::to_string(k);
}

// The path is dialogue, student file, report, CSV, import, student file. Comparing both ends
// catches a change in any one step that the others do not match.
TEST_F(Import, TheRegistersReportImportsIntoANewFolderAsTheSameStudentFile) {
  std::vector<Applicant> applicants;
  // Rolls run from 1000 in steps of 7 and so never repeat, which the import would refuse. The
  // first two marks and the fourth stay within 0 to 100, so the third, science, is the one mark
  // per row that draws a warning. With 1 + k % 3 each stream gets exactly 100 of the 300.
  for (int k = 0; k < 300; ++k) {
    applicants.push_back({awkward_name(k),
                          1000 + k * 7,
                          {k % 101, 100 - k % 101, k % 2 == 0 ? -3 : 250, 40 + k % 60, 55},
                          1 + k % 3});
  }
  // The register is typed in a folder of its own, so the import can reach it through nothing but
  // the exported CSV.
  TempFolder office;
  const RunResult registered = register_in(office.path(), applicants, false);
  ASSERT_EQ(registered.exit_status, 0) << registered.err;
  const RunResult exported = run_in(office.path(), "admission-report", {"register", "--format", "csv"});
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  // This text is 38 bytes, less than one record of 52, so it counts as no applicants and the
  // success line expected below has no "replacing" clause.
  write_file(folder_ / "student", "an earlier register, replaced by --new");
  write_file(folder_ / "register.csv", exported.out);

  const RunResult imported = import({"--new", "register.csv"});
  // Every science mark is -3 or 250: each is imported, with a warning, the first twenty told.
  std::string warnings;
  for (int k = 0; k < 20; ++k) {
    warnings += "admission-import: register.csv:" + std::to_string(k + 2) +
                ": warning: science: " + (k % 2 == 0 ? "-3" : "250") +
                " is not between 0 and 100; it is stored as it is\n";
  }
  EXPECT_EQ(imported.err, warnings + "admission-import: ... and 280 more warnings\n");
  EXPECT_EQ(imported.out,
            "admission-import: imported 300 applicants (Science 100, Commerce 100, Arts 100) into student\n");
  // The same records; the dialogue leaves an earlier name's bytes after a short name's terminator,
  // which nobody reads and the import leaves zero.
  const std::vector<StudentRecord> typed = read_records(office / "student");
  // The count is asserted first, so that a short or empty register stops the test here instead of
  // showing up as a long mismatch of bytes.
  ASSERT_EQ(typed.size(), 300u);
  EXPECT_EQ(bytes_of(stored()), bytes_of(with_zero_tails(typed)));
  EXPECT_EQ(read_file(folder_ / "student").size(), 300u * 52);
  // And the report of the new folder is the report of the old one.
  EXPECT_EQ(run_in(folder_.path(), "admission-report", {"register", "--format", "csv"}).out, exported.out);
}

TEST_F(Import, ReadsWhatSpreadsheetsWriteIntoTheRecordsRegistrationStores) {
  // A byte-order mark, CR LF, quoted names with commas, quotes and doubled quotes, the columns in
  // another order and case with blanks and extra columns, blank lines and a row of empty cells,
  // numbers with blanks, signs and a fraction of zeros, and streams in any case or as codes.
  const std::string csv =
      "\xEF\xBB\xBF"
      "Sst, Preferred_Stream ,ROLL,Name,eng,comment,Math,science,LANGUAGE\r\n"
      "60,Science,101,\"Rao, Asha\",70,\"a, b\",80,90,75\r\n"
      "\r\n"
      "1,commerce,102,\"Asha \"\"Ash\"\" Rao\",-3, ,250,0,2\r\n"
      ",,,,,,,,\r\n"
      " 7 ,ARTS,+103,Zo\xc3\xab,70.0,,  8,9,-10\n"
      "50,2,-104,'-Minus,1,x,2,3,4\r\n"
      "50,3,105,'Neill,'-5,x,2,3,4";
  EXPECT_EQ(import_good(csv, {},
                        e + ":4: warning: eng: -3 is not between 0 and 100; it is stored as it is\n" + e +
                            ":4: warning: math: 250 is not between 0 and 100; it is stored as it is\n" + e +
                            ":6: warning: language: -10 is not between 0 and 100; it is stored as it is\n" +
                            e + ":8: warning: eng: -5 is not between 0 and 100; it is stored as it is\n"),
            "admission-import: imported 5 applicants (Science 1, Commerce 2, Arts 2) into student\n");
  // The marks stand in the order eng, math, science, sst, language, whatever the order of the
  // columns in the file. A leading apostrophe goes where it guards a sign, so '-Minus is stored as
  // -Minus and '-5 as -5, but it stays in 'Neill, where it belongs to the name.
  const std::vector<StudentRecord> expected = {
      make_student("Rao, Asha", 101, {70, 80, 90, 60, 75}, 1),
      make_student("Asha \"Ash\" Rao", 102, {-3, 250, 0, 1, 2}, 2),
      make_student("Zo\xc3\xab", 103, {70, 8, 9, 7, -10}, 3),
      make_student("-Minus", -104, {1, 2, 3, 50, 4}, 2),
      make_student("'Neill", 105, {-5, 2, 3, 50, 4}, 3),
  };
  EXPECT_EQ(bytes_of(stored()), bytes_of(expected));
}

TEST_F(Import, AddsAfterTheRegisterAndCountsEachStream) {
  // The three earlier applicants have rolls from 1 and the four new ones from 100, so the ranges
  // do not meet and the file passes the check for repeated rolls.
  const std::vector<Applicant> earlier = numbered_applicants('E', 3, 1);
  ASSERT_EQ(register_in(folder_.path(), earlier).exit_status, 0);
  const std::vector<Applicant> more = numbered_applicants('M', 4, 100);
  EXPECT_EQ(import_good(csv_of(more)),
            "admission-import: imported 4 applicants (Science 2, Commerce 1, Arts 1) into student\n");
  // Order is part of the expectation: the earlier records keep their place and bytes, and the new
  // ones follow in the order of the file.
  std::vector<StudentRecord> all = records_of(earlier);
  for (const StudentRecord& record : records_of(more)) all.push_back(record);
  EXPECT_EQ(bytes_of(stored()), bytes_of(all));

  // --new replaces them all, and says how many went.
  EXPECT_EQ(import_good(csv_of(numbered_applicants('N', 1, 500)), {"--new"}),
            "admission-import: imported 1 applicant (Science 1, Commerce 0, Arts 0) into student, replacing "
            "its 7 earlier applicants\n");
  // The 7 in the message is 3 typed plus 4 imported. The single record left shows that nothing of
  // them remains behind it in the file.
  EXPECT_EQ(bytes_of(stored()), bytes_of(records_of(numbered_applicants('N', 1, 500))));
}

TEST_F(Import, CutsALongNameAsTheDialogueDoesAndSaysSo) {
  // A name has room for 19 bytes, and the cut never splits a character. The first name comes to
  // exactly 19, with its two-byte letter inside. The second has seven characters of three bytes,
  // so six are kept, 18 bytes, because a nineteenth would be a torn piece of the seventh. The
  // third is plain ASCII and is cut after S.
  const std::vector<Applicant> long_names = {
      {"Maximiliana Fern\xc3\xa1ndez-Oyelaran", 1, marks_for(50), 1},
      {"\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99\xe5\xa4\xa7\xe5\x85\xb5\xe7\x8e\x8b\xe4\xb8\x89", 2,
       marks_for(50), 2},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3, marks_for(50), 3},
  };
  // The same names typed into the dialogue give the reference, so the test follows the dialogue's
  // own cut and does not depend on expected records written out by hand.
  TempFolder typed;
  ASSERT_EQ(register_in(typed.path(), long_names, false).exit_status, 0);
  import_good(
      csv_of(long_names), {},
      "admission-import: applicants.csv:2: warning: name: \"Maximiliana Fern\xc3\xa1ndez-Oyelaran\" is "
      "longer than 19 bytes; it is stored as \"Maximiliana Fern\xc3\xa1n\"\n"
      "admission-import: applicants.csv:3: warning: name: "
      "\"\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99\xe5\xa4\xa7\xe5\x85\xb5\xe7\x8e\x8b\xe4\xb8\x89\" is longer "
      "than 19 bytes; it is stored as "
      "\"\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99\xe5\xa4\xa7\xe5\x85\xb5\xe7\x8e\x8b\"\n"
      "admission-import: applicants.csv:4: warning: name: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\" is longer than 19 "
      "bytes; it is stored as \"ABCDEFGHIJKLMNOPQRS\"\n");
  EXPECT_EQ(bytes_of(stored()), bytes_of(with_zero_tails(read_records(typed / "student"))));
}

TEST_F(Import, ReadsStandardInputAndTheTemplate) {
  // The template's output is fed straight back as input further down, which proves that the sample
  // file the program hands out is one it accepts.
  const RunResult sample = import({"--template"});
  EXPECT_EQ(sample.exit_status, 0);
  EXPECT_EQ(
      sample.out,
      "name,roll,eng,math,science,sst,language,preferred_stream\r\nAsha Rao,101,70,80,90,60,75,science\r\n");
  const RunResult imported = import({"-"}, sample.out);
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_EQ(imported.out,
            "admission-import: imported 1 applicant (Science 1, Commerce 0, Arts 0) into student\n");
  EXPECT_EQ(bytes_of(stored()), bytes_of(make_student("Asha Rao", 101, {70, 80, 90, 60, 75}, 1)));
  // Errors on standard input name it.
  const RunResult again = import({"-"}, sample.out);
  // The first import has stored roll 101, so the second run of the same text is refused. A file of
  // this one row gets the message for its roll, and not the single line that the fifty-row file
  // gets in a later test.
  EXPECT_EQ(
      again.err,
      "admission-import: standard input:2: roll: 101 is already in the register\n"
      "admission-import: 1 error in standard input; nothing was imported (--allow-duplicate-rolls imports "
      "rolls that repeat all the same)\n");
}

// Two kinds of repeat are told apart: a roll that the register holds already, here 10 and 11, and
// a roll that stands twice in the file.
TEST_F(Import, RefusesRollsThatRepeatUnlessAllowed) {
  ASSERT_EQ(register_in(folder_.path(), numbered_applicants('R', 2, 10)).exit_status, 0);
  const std::string csv = import_header + "A,7,1,1,1,1,1,1\r\nB,11,1,1,1,1,1,1\r\nC,7,1,1,1,1,1,1\r\n" +
                          "D,8,1,1,1,1,1,1\r\nE,7,1,1,1,1,1,1\r\nF,10,1,1,1,1,1,1\r\n";
  write_file(folder_ / "applicants.csv", csv);
  // The snapshot is taken after applicants.csv is written, so that the comparison shows what the
  // program changed and not what the test did.
  const Snapshot before = data_snapshot(folder_.path());
  const RunResult refused = import({"applicants.csv"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(
      refused.err,
      "admission-import: applicants.csv:3: roll: 11 is already in the register\n"
      "admission-import: applicants.csv:4: roll: 7 is also on line 2\n"
      "admission-import: applicants.csv:6: roll: 7 is also on line 2\n"
      "admission-import: applicants.csv:7: roll: 10 is already in the register\n"
      "admission-import: 4 errors in applicants.csv; nothing was imported (--allow-duplicate-rolls imports "
      "rolls that repeat all the same)\n");
  EXPECT_EQ(data_snapshot(folder_.path()), before);

  // With the option all six rows go in, repeats included, so the register grows from 2 to 8
  // records.
  EXPECT_EQ(import({"--allow-duplicate-rolls", "applicants.csv"}).out,
            "admission-import: imported 6 applicants (Science 6, Commerce 0, Arts 0) into student\n");
  EXPECT_EQ(stored().size(), 8u);
  // The classic slip: the same file twice.
  EXPECT_EQ(import({"applicants.csv"}).exit_status, 1);
  // Still 8: the option given to the earlier run leaves no trace, and a run without it refuses the
  // rolls again.
  EXPECT_EQ(stored().size(), 8u);
}

TEST_F(Import, ADryRunChecksAndCountsButWritesNothing) {
  ASSERT_EQ(register_in(folder_.path(), numbered_applicants('R', 2, 10)).exit_status, 0);
  write_file(folder_ / "applicants.csv", csv_of(numbered_applicants('D', 5, 100)));
  const Snapshot before = data_snapshot(folder_.path());
  // Both rounds share one folder and one snapshot. Had the first round written anything, the
  // second would find more than the 2 earlier applicants that its message expects.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--dry-run"}, {"--dry-run", "--new"}}) {
    std::vector<std::string> arguments = options;
    arguments.push_back("applicants.csv");
    const RunResult checked = import(arguments);
    EXPECT_EQ(checked.exit_status, 0);
    EXPECT_EQ(checked.err, "");
    // A dry run has one line more than an import, the one naming the separator. The "replacing"
    // clause depends on --new, which is the second entry of the longer option list, hence the test
    // on its size.
    EXPECT_EQ(checked.out,
              "admission-import: the fields of applicants.csv are separated by commas\n"
              "admission-import: would import 5 applicants (Science 2, Commerce 2, Arts 1) into student" +
                  std::string(options.size() > 1 ? ", replacing its 2 earlier applicants" : "") +
                  " (a dry run: nothing was written)\n");
    EXPECT_EQ(data_snapshot(folder_.path()), before);
  }
  write_file(folder_ / "bad.csv", import_header + "X,10,1,1,1,1,1,1\r\n");
  // A new snapshot is needed because the test itself has just added bad.csv to the folder.
  const Snapshot with_bad = data_snapshot(folder_.path());
  const RunResult refused = import({"--dry-run", "bad.csv"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(
      refused.err,
      "admission-import: bad.csv:2: roll: 10 is already in the register\n"
      "admission-import: 1 error in bad.csv; nothing was imported (--allow-duplicate-rolls imports rolls "
      "that repeat all the same)\n");
  EXPECT_EQ(data_snapshot(folder_.path()), with_bad);
}

// One row of the table of refused files. A new case needs its text, its messages and, where it has
// more than one error, their number.
struct BadFile {
  const char* what;
  std::string csv;
  // Holds the lines about the file alone; the test adds the closing line from errors.
  std::string messages;  // what goes to stderr before the closing line
  // The number of errors found, not of those printed: the case with 25 bad rows shows 20 and still
  // counts 25.
  int errors = 1;
};

// A row that passes by itself, with the eight fields in the order of import_header. Its roll 5
// differs from the 10 and 11 registered before the table runs, so any error in a case comes from
// the part that is bad.
const std::string good_row = "Asha,5,1,2,3,4,5,1\r\n";

std::string many_bad_rows() {
  std::string rows;
  // Rolls x0 to x24 are no numbers, which gives one error per row: five more than the program
  // prints.
  for (int k = 0; k < 25; ++k)
    rows += "N" + std::to_string(k) + ",x" + std::to_string(k) + ",1,1,1,1,1,1\r\n";
  return rows;
}

std::string many_bad_messages() {
  std::string messages;
  for (int k = 0; k < 20; ++k) {
    messages +=
        e + ":" + std::to_string(k + 2) + ": roll: \"x" + std::to_string(k) + "\" is not a whole number\n";
  }
  return messages + "admission-import: ... and 5 more errors\n";
}

const BadFile bad_files[] = {
    {"an empty file", "",
     e + ": is empty; its first line must name the columns (admission-import --template prints a sample "
         "file)\n"},
    {"no header", good_row,
     e + ":1: the first line names none of the columns name, roll, eng, math, science, sst, language and "
         "preferred_stream (admission-import --template prints a sample file)\n"},
    {"a header that lacks columns", "name,roll,english,mathematics,science,sst,language\r\n" + good_row,
     e + ":1: the header lacks the columns eng, math and preferred_stream (the columns are name, roll, eng, "
         "math, "
         "science, sst, language and preferred_stream, in any order; it also has \"english\" and "
         "\"mathematics\", which are ignored)\n"},
    {"a column twice", "name,roll,eng,math,science,sst,language,preferred_stream,Roll\r\n",
     e + ":1: the column roll appears twice, as fields 2 and 9\n"},
    {"too few fields", import_header + good_row + "Ravi,6,1,2,3,4,5\r\n",
     e + ":3: 7 fields where the header has 8\n"},
    {"an unquoted comma in a name", import_header + "Rao, Asha,6,1,2,3,4,5,1\r\n" + good_row,
     e + ":2: 9 fields where the header has 8; a name with a comma needs double quotes around it\n"},
    {"a quote never closed", import_header + good_row + "\"Asha,7,1,2,3,4,5,1\r\n" + good_row,
     e + ":3: name: the quote that opens this field is never closed; the file is not read further\n"},
    {"text after a closing quote", import_header + "\"Rao\" Asha,7,1,2,3,4,5,1\r\n",
     e + ":2: name: text after the closing quote: \"Rao\" Asha (a quote inside a quoted field is written "
         "twice: "
         "\"\")\n"},
    {"marks that are not whole numbers", import_header + "Asha,5,7O,,70.5,1e2,2147483648,1\r\n",
     e + ":2: eng: \"7O\" is not a whole number\n" + e + ":2: math: is empty; it must be a whole number\n" +
         e + ":2: science: \"70.5\" is not a whole number\n" + e +
         ":2: sst: \"1e2\" is not a whole number\n" + e +
         ":2: language: \"2147483648\" is out of range; it must lie between -2147483648 and 2147483647\n",
     5},
    {"a roll out of range", import_header + "Asha,-2147483649,1,2,3,4,5,1\r\n",
     e + ":2: roll: \"-2147483649\" is out of range; it must lie between -2147483648 and 2147483647\n"},
    {"streams that are none",
     import_header + "A,5,1,2,3,4,5,Sciense\r\nB,6,1,2,3,4,5,None\r\nC,7,1,2,3,4,5,4\r\n"
                     "D,8,1,2,3,4,5,\r\n",
     e + ":2: preferred_stream: \"Sciense\" is not science, commerce, arts, 1, 2 or 3\n" + e +
         ":3: preferred_stream: \"None\" is not science, commerce, arts, 1, 2 or 3\n" + e +
         ":4: preferred_stream: \"4\" is not science, commerce, arts, 1, 2 or 3\n" + e +
         ":5: preferred_stream: is empty; it must be science, commerce, arts, 1, 2 or 3\n",
     4},
    {"names that cannot be stored",
     import_header + ",5,1,2,3,4,5,1\r\nbell\x07,6,1,2,3,4,5,1\r\n\"two\nlines\",7,1,2,3,4,5,1\r\n"
                     "Zo\xeb,8,1,2,3,4,5,1\r\nA\xc2\x9b,9,1,2,3,4,5,1\r\nA\xe2\x80\xae,12,1,2,3,4,5,1\r\n"
                     "\"'\tTab\",13,1,2,3,4,5,1\r\n",
     e + ":2: name: is empty; every applicant needs a name\n" + e +
         ":3: name: \"bell\\x07\" holds a control character\n" + e +
         ":4: name: \"two\\x0alines\" holds a control character\n" + e +
         ":6: name: \"Zo\\xeb\" is not UTF-8; save the file as UTF-8 (a spreadsheet's \"CSV UTF-8\")\n" + e +
         ":7: name: \"A\\xc2\\x9b\" holds a control character\n" + e +
         ":8: name: \"A\\xe2\\x80\\xae\" holds a control character\n" + e +
         ":9: name: \"\\x09Tab\" holds a control character\n",
     7},
    {"a spreadsheet workbook", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml",
     e + ": is a spreadsheet workbook (xlsx or ods), not CSV; save it as CSV UTF-8 first\n"},
    {"UTF-16 text", std::string("\xFF\xFEn\0a\0m\0e\0", 10), e + ": is UTF-16 text; save it as CSV UTF-8\n"},
    {"a row over a mebibyte", import_header + good_row + std::string(1 << 20, 'x') + "\r\n" + good_row,
     e + ":3: a row longer than 1 MiB; is this a CSV file? The file is not read further\n"},
    {"more errors than are shown", import_header + many_bad_rows(), many_bad_messages(), 25},
};

TEST_F(Import, RefusesABadFileWithEveryErrorAndLeavesTheFolderAsItWas) {
  // The folder starts with a register of two, so "left as it was" covers existing data and not
  // merely the absence of a new file.
  ASSERT_EQ(register_in(folder_.path(), numbered_applicants('R', 2, 10)).exit_status, 0);
  // The cases share one folder. Each is refused and so leaves no rolls behind that could disturb
  // the next.
  for (const BadFile& bad : bad_files) {
    SCOPED_TRACE(bad.what);
    write_file(folder_ / "applicants.csv", bad.csv);
    // Taken anew for each case, because the test has just replaced applicants.csv.
    const Snapshot before = data_snapshot(folder_.path());
    const RunResult result = import({"applicants.csv"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // The closing line has no hint at --allow-duplicate-rolls here, since none of these files
    // fails for a repeated roll.
    EXPECT_EQ(result.err, bad.messages + "admission-import: " + std::to_string(bad.errors) +
                              (bad.errors == 1 ? " error" : " errors") +
                              " in applicants.csv; nothing was imported\n");
    EXPECT_EQ(data_snapshot(folder_.path()), before);
  }
}

TEST_F(Import, FailsCleanlyWhereAFileCannotBeUsed) {
  // One way in which a file cannot be opened. The step in prepare sets up the folder, and the
  // message is the whole of stderr: these failures have no closing line that counts errors.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> arguments;
    std::string message;
  };
  write_file(folder_ / "applicants.csv", csv_of(numbered_applicants('A', 2)));
  write_file(folder_ / "elsewhere", "someone else's file");
  // The order matters, because the cases build on one folder: the third leaves a symbolic link
  // named student, which the fourth has to clear away before it can put a folder there.
  const Case cases[] = {
      {"a missing file",
       [] {},
       {"missing.csv"},
       "admission-import: cannot read missing.csv: No such file or directory\n"},
      {"a folder",
       [this] { std::filesystem::create_directory(folder_ / "folder.csv"); },
       {"folder.csv"},
       "admission-import: cannot read folder.csv: Is a directory\n"},
      {"a register that is a symbolic link",
       [this] { std::filesystem::create_symlink(folder_ / "elsewhere", folder_ / "student"); },
       {"applicants.csv"},
       "admission-import: student is a symbolic link; not opened\n"},
      {"a register that is a folder",
       [this] {
         // This removes the link itself and not the file it points to, so elsewhere is still there
         // for the check at the end.
         std::filesystem::remove(folder_ / "student");
         std::filesystem::create_directory(folder_ / "student");
       },
       {"applicants.csv"},
       "admission-import: cannot read student: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The preparation has to come before the snapshot, or the link and the folders it makes would
    // count as changes by the program.
    c.prepare();
    const Snapshot before = data_snapshot(folder_.path());
    const RunResult result = import(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(data_snapshot(folder_.path()), before);
  }
  // The link pointed at this file, so its unchanged text shows that the import did not write
  // through the link.
  EXPECT_EQ(read_file(folder_ / "elsewhere"), "someone else's file");
}

TEST_F(Import, AnswersHelpVersionAndBadUse) {
  const RunResult help = import({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // Just the first two lines of usage text are fixed here; the rest of the help may be reworded
  // without breaking the test.
  EXPECT_TRUE(help.out.starts_with(
      "Usage: admission-import [--new] [--dry-run] [--allow-duplicate-rolls] [--raw] FILE | --template\n"));
  EXPECT_EQ(import({"--version"}).out, std::string("admission-import ") + program_version + "\n");
  const std::string usage =
      "Usage: admission-import [--new] [--dry-run] [--allow-duplicate-rolls] [--raw] FILE | --template\n"
      "Try 'admission-import --help' for more information.\n";
  // Options alone do not make a complete call, so --new without a file gets the same message as no
  // arguments. An empty name is told apart from a missing one.
  const std::pair<std::vector<std::string>, std::string> bad_uses[] = {
      {{}, "missing file name (- reads standard input)"},
      {{"--new"}, "missing file name (- reads standard input)"},
      {{"a.csv", "b.csv"}, "unexpected argument 'b.csv' after the file 'a.csv'"},
      {{"--force", "a.csv"}, "unrecognized option '--force'"},
      {{""}, "empty file name"},
  };
  for (const auto& [arguments, message] : bad_uses) {
    const RunResult result = import(arguments);
    // Wrong use of the command gives status 2, while a file that is refused or cannot be read
    // gives 1, so a calling script can tell them apart.
    EXPECT_EQ(result.exit_status, 2) << message;
    EXPECT_EQ(result.err, "admission-import: " + message + "\n" + usage);
  }
  // "--" ends the options: a file may be called --new.
  write_file(folder_ / "--new", csv_of(numbered_applicants('A', 1)));
  EXPECT_EQ(import({"--", "--new"}).exit_status, 0);
  // One stored record proves that --new after "--" was read as the file, not taken as an option.
  EXPECT_EQ(stored().size(), 1u);
}

// A European spreadsheet saves CSV with semicolons, some tools with tabs: the header line tells
// which, and a dry run names it.
TEST_F(Import, TakesTheSeparatorThatSplitsTheHeaderIntoItsColumns) {
  // A header and the separator it should lead to. A null in named marks a file that has to be
  // refused.
  struct Case {
    const char* what;
    std::string csv;
    const char* named;
  };
  // The name "Rao, Ravi" appears in each accepted file, with quotes where commas separate and bare
  // where tabs do, so a wrong choice of separator would split it.
  const std::string asha_and_ravi_comma =
      "name,roll,eng,math,science,sst,language,preferred_stream\r\nAsha,1,70,80,90,60,75,science\r\n"
      "\"Rao, Ravi\",2,1,2,3,4,5,2\r\n";
  // The accepted files describe the same two students, so one expected register serves them all.
  // The fee column puts commas into the semicolon file, even an unquoted 3,5, which must not count
  // as separators. In the last file the first column is called "name," with the comma inside the
  // quotes, so it is not the column name.
  const Case cases[] = {
      {"commas", asha_and_ravi_comma, "commas"},
      {"semicolons, with a mark and a decimal comma in a column that is ignored",
       "\xEF\xBB\xBFName;Roll;eng;math;science;sst;language;Preferred_Stream;fee\r\n"
       "Asha;1;70;80;90;60;75;Science;\"12,50\"\r\n\"Rao, Ravi\";2;1;2;3;4;5;2;3,5\r\n",
       "semicolons"},
      {"semicolons around quoted column names",
       "\"name\";\"roll\";\"eng\";\"math\";\"science\";\"sst\";\"language\";\"preferred_stream\"\n"
       "\"Asha\";1;70;80;90;60;75;1\n\"Rao, Ravi\";\"2\";1;2;3;4;5;commerce\n",
       "semicolons"},
      {"tabs, in another order",
       "roll\tname\tpreferred_"
       "stream\teng\tmath\tscience\tsst\tlanguage\n1\tAsha\tscience\t70\t80\t90\t60\t75\n"
       "2\tRao, Ravi\t2\t1\t2\t3\t4\t5\n",
       "tabs"},
      {"a header whose commas stand inside quoted column names",
       "\"name,\";roll;eng;math;science;sst;language;preferred_stream\r\n", nullptr},
  };
  const std::string expected = bytes_of(std::vector<StudentRecord>{
      make_student("Asha", 1, {70, 80, 90, 60, 75}, 1), make_student("Rao, Ravi", 2, {1, 2, 3, 4, 5}, 2)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, rolls 1 and 2 from the case before would be in the register and the next file
    // would be refused. Removing a file that is not there is no error, so the first round passes
    // too.
    std::filesystem::remove(folder_ / "student");
    write_file(folder_ / "applicants.csv", c.csv);
    const RunResult checked = import({"--dry-run", "applicants.csv"});
    // For the refused header the status and the empty stdout are checked; the wording of its
    // message is left open.
    if (c.named == nullptr) {
      EXPECT_EQ(checked.exit_status, 1);
      EXPECT_EQ(checked.out, "");
      continue;
    }
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.out,
              "admission-import: the fields of applicants.csv are separated by " + std::string(c.named) +
                  "\nadmission-import: would import 2 applicants (Science 1, Commerce 1, Arts 0) "
                  "into student (a dry run: nothing was written)\n");
    // The check must stand between the dry run and the real import, which creates the file.
    EXPECT_FALSE(file_exists(folder_ / "student"));
    EXPECT_EQ(import_good(c.csv),
              "admission-import: imported 2 applicants (Science 1, Commerce 1, Arts 0) into student\n");
    EXPECT_EQ(read_file(folder_ / "student"), expected);
  }
}

TEST_F(Import, NamesTheSeparatorInTheHintForAnUnquotedName) {
  const std::pair<char, const char*> separators[] = {{';', "semicolon"}, {'\t', "tab"}, {',', "comma"}};
  for (const auto& [separator, word] : separators) {
    // Without the trace a failure would not show which separator was in use.
    SCOPED_TRACE(word);
    // A name with the separator in it, unquoted, splits into two fields.
    std::string csv = import_header + "Rao, Ravi,2,1,2,3,4,5,2\r\n";
    // The replacement changes the header as well as the row, so the header still splits into 8
    // columns. It also changes the comma inside the name: with semicolons the row begins "Rao;
    // Ravi;2" and splits into 9 fields.
    std::replace(csv.begin(), csv.end(), ',', separator);
    write_file(folder_ / "applicants.csv", csv);
    EXPECT_EQ(import({"applicants.csv"}).err,
              e + ":2: 9 fields where the header has 8; a name with a " + word +
                  " needs double quotes around it\nadmission-import: 1 error in applicants.csv; nothing was "
                  "imported\n");
  }
}

// A mark below 0 or above 100 is stored as typed, as the dialogue stores it, and told with its line,
// column and value, in a dry run as in the import.
TEST_F(Import, WarnsOfEachMarkOutside0To100AndStoresItAsItIs) {
  struct Row {
    std::string cells;  // in the header's order below
    std::string warnings;
  };
  const std::string header = "Science,name,roll,eng,math,sst,language,preferred_stream\r\n";
  // 0 and 100 themselves are fine, -1 and 101 are not. Within a row the warnings follow the order
  // eng, math, science, sst, language and not that of the file: in the second row eng is told
  // before science, though science is the first cell. The third row reaches both ends of a 32-bit
  // integer. In the last, 70.0, " 7 " and +8 are read as 70, 7 and 8 without a warning.
  const Row rows[] = {
      {"0,Edges,1,100,0,100,0,1", ""},
      {"-1,Below,2,101,50,50,50,1",
       e + ":3: warning: eng: 101 is not between 0 and 100; it is stored as it is\n" + e +
           ":3: warning: science: -1 is not between 0 and 100; it is stored as it is\n"},
      {"50,Every one,3,250,-2147483648,2147483647,1000,2",
       e + ":4: warning: eng: 250 is not between 0 and 100; it is stored as it is\n" + e +
           ":4: warning: math: -2147483648 is not between 0 and 100; it is stored as it is\n" + e +
           ":4: warning: sst: 2147483647 is not between 0 and 100; it is stored as it is\n" + e +
           ":4: warning: language: 1000 is not between 0 and 100; it is stored as it is\n"},
      {"70.0,' Quoted,4, 7 ,+8,-9,10,3",
       e + ":5: warning: sst: -9 is not between 0 and 100; it is stored as it is\n"},
  };
  std::string csv = header;
  std::string warnings;
  for (const Row& row : rows) {
    csv += row.cells + "\r\n";
    warnings += row.warnings;
  }
  write_file(folder_ / "applicants.csv", csv);
  // The dry run goes first, on a folder without a register, and has to give the same warnings that
  // the import gives afterwards.
  const RunResult checked = import({"--dry-run", "applicants.csv"});
  EXPECT_EQ(checked.exit_status, 0);
  EXPECT_EQ(checked.err, warnings);
  EXPECT_EQ(import_good(csv, {}, warnings),
            "admission-import: imported 4 applicants (Science 2, Commerce 1, Arts 1) into student\n");
  // In ' Quoted the apostrophe stays, as a blank follows it and not a sign.
  EXPECT_EQ(bytes_of(stored()), bytes_of(std::vector<StudentRecord>{
                                    make_student("Edges", 1, {100, 0, 0, 100, 0}, 1),
                                    make_student("Below", 2, {101, 50, -1, 50, 50}, 1),
                                    make_student("Every one", 3, {250, INT32_MIN, 50, INT32_MAX, 1000}, 2),
                                    make_student("' Quoted", 4, {7, 8, 70, -9, 10}, 3),
                                }));
  // A row refused for another cell still tells of its marks, so that one pass mends both.
  write_file(folder_ / "bad.csv", import_header + "Asha,5,x,250,3,4,5,1\r\n");
  // The warning is printed in its place among the errors but not counted: the closing line says 1
  // error.
  EXPECT_EQ(
      import({"bad.csv"}).err,
      "admission-import: bad.csv:2: eng: \"x\" is not a whole number\n"
      "admission-import: bad.csv:2: warning: math: 250 is not between 0 and 100; it is stored as it is\n"
      "admission-import: 1 error in bad.csv; nothing was imported\n");
}

// The same file twice: one line says so, without a word of --allow-duplicate-rolls; a file of
// which only some rolls are registered has them told one by one, as before.
TEST_F(Import, SaysInOneLineThatAFileSeemsImportedAlready) {
  const std::vector<Applicant> applicants = numbered_applicants('A', 50, 100);
  const std::string once = import_good(csv_of(applicants));
  const Snapshot before = snapshot(folder_.path());
  const std::string seems =
      "admission-import: applicants.csv seems to be imported already: every roll in it is in the register "
      "(50 rows); nothing was imported\n";
  // The line on stderr is the same with and without --dry-run. The dry run still names the
  // separator on stdout, because the file could be read and it is the rolls that are refused.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"applicants.csv"}, {"--dry-run", "applicants.csv"}}) {
    const RunResult again = import(arguments);
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.err, seems);
    EXPECT_EQ(again.out, arguments.size() > 1
                             ? "admission-import: the fields of applicants.csv are separated by commas\n"
                             : "");
    EXPECT_EQ(snapshot(folder_.path()), before);
  }
  // One new row among them: the file is not the same, and each taken roll is an error.
  std::vector<Applicant> edited = applicants;
  // Roll 7 lies outside the 50 rolls registered from 100 on, so this one row is enough to bring
  // back the separate messages.
  edited.push_back({"New", 7, marks_for(50), 1});
  write_file(folder_ / "applicants.csv", csv_of(edited));
  const RunResult partly = import({"applicants.csv"});
  EXPECT_EQ(partly.exit_status, 1);
  // Of the 50 taken rolls 20 are told and 30 counted. The new row adds no error of its own, but it
  // is not imported either, since one error refuses the whole file.
  EXPECT_EQ(occurrences(partly.err, "is already in the register\n"), 20u);
  EXPECT_TRUE(partly.err.ends_with(
      "admission-import: ... and 30 more errors\nadmission-import: 50 errors in applicants.csv; nothing was "
      "imported (--allow-duplicate-rolls imports rolls that repeat all the same)\n"))
      << partly.err;
}

// What the dialogue stores, odd values and all, goes out through the report's raw CSV and comes
// back through --raw byte for byte; without --raw the import checks the cells as ever.
TEST_F(Import, RawGivesBackTheDialoguesRegisterByteForByte) {
  // Each pair is a name as typed and a preferred stream as typed. The name with a zero byte is
  // given its length of 9, or the literal would end after "Nul". The lowest 32-bit value is
  // written as -2147483647 - 1, because 2147483648 does not fit an int before the minus is
  // applied.
  const std::vector<std::pair<std::string, std::int32_t>> odd = {
      {"LongerName12345", 1},                      // a long name, then a shorter one: no tail of it is stored
      {"Ab", 7},                                   // a preference outside the three
      {"", 0},                                     // an empty name, "Nill"
      {"Tab\there", -1},                           // a tab, "Not assigned"
      {"RLO\xe2\x80\xaeX", -7},                    // U+202E
      {"bad\xff\xfe UTF-8", 4},                    // bytes that are not UTF-8
      {std::string("Nul\0after", 9), 2147483647},  // a zero byte typed: the name ends there
      {"=SUM(A1)", 2},                             // what a spreadsheet would take for a formula
      {"'=quoted", 3},                             // a leading ' that is the name's own
      {"q\"uo,te; mark", 1},                       // a quote, a comma, a semicolon
      {"a\rb", 2},                                 // a CR inside the line
      {" blanks ", -2147483647 - 1},               // blanks at both ends
      {"Maximiliana Fern\xc3\xa1ndez-Oyelaran", 3},  // cut at a character boundary
      {"\x01\x1b[31m", 2},                           // control characters
  };
  std::string answers = "1\n2\n1\n";
  for (std::size_t k = 0; k < odd.size(); ++k) {
    // The answers for one applicant take three lines and then y or n for another, with n after the
    // last. Here k + 1 numbers the applicants, so no number repeats, and the marks -5, 250 and 101
    // lie outside 0 to 100 on purpose.
    answers += odd[k].first + "\n" + std::to_string(k + 1) + " -5 250 0 100 101\n" +
               std::to_string(odd[k].second) + "\n" + (k + 1 < odd.size() ? "y\n" : "n\n");
  }
  TempFolder office;
  const RunResult registered = run_in(office.path(), "admission", {}, answers + "8\n0\n");
  ASSERT_EQ(registered.exit_status, 0) << registered.err;
  const std::string typed = read_file(office / "student");
  // 14 applicants at 52 bytes make 728. The slices below rely on this: record n starts at byte n *
  // 52 and its name fills the first 20 bytes.
  ASSERT_EQ(typed.size(), odd.size() * 52);
  // The short name after the long one has nothing but zeros after it.
  EXPECT_EQ(typed.substr(52, 20), std::string("Ab") + std::string(18, '\0'));
  // Entry 6 is the name with the zero byte typed into it; what was typed after the zero is not in
  // the record.
  EXPECT_EQ(typed.substr(6 * 52, 20), std::string("Nul") + std::string(17, '\0'));

  const RunResult exported =
      run_in(office.path(), "admission-report", {"register", "--format", "csv", "--raw"});
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  write_file(folder_ / "register.csv", exported.out);
  // These three records are written straight to the file, not through the dialogue, and are the "3
  // earlier applicants" that the import with --new reports.
  write_file(folder_ / "student", bytes_of(records_of(numbered_applicants('E', 3))));
  const Snapshot before = data_snapshot(folder_.path());

  // Checked, the file is refused: the names and the codes the dialogue took are not a
  // spreadsheet's.
  const RunResult checked = import({"--new", "register.csv"});
  EXPECT_EQ(checked.exit_status, 1);
  EXPECT_NE(
      checked.err.find("register.csv:3: preferred_stream: \"7\" is not science, commerce, arts, 1, 2 or 3"),
      std::string::npos)
      << checked.err;
  EXPECT_EQ(data_snapshot(folder_.path()), before);

  const RunResult imported = import({"--new", "--raw", "register.csv"});
  // With --raw stderr stays empty, though each row has marks outside 0 to 100 that the checked
  // import would warn about.
  EXPECT_EQ(imported.err, "");
  // The message gains a "no stream" count for preferences outside 1 to 3. Here these are 7, 0, -1,
  // -7, 4 and the two ends of the 32-bit range, seven in all, and 2 + 3 + 2 + 7 gives the 14.
  EXPECT_EQ(imported.out,
            "admission-import: imported 14 applicants (Science 2, Commerce 3, Arts 2, no stream 7) into "
            "student, replacing its 3 earlier applicants\n");
  EXPECT_EQ(read_file(folder_ / "student"), typed);
  // And appended after a register, as they are too.
  write_file(folder_ / "student", "");
  // Without --new the records are appended. The student file was just emptied, so it holds no
  // rolls to clash with, and the result must again equal what the dialogue wrote.
  const RunResult appended = import({"--raw", "register.csv"});
  EXPECT_EQ(appended.exit_status, 0) << appended.err;
  EXPECT_EQ(read_file(folder_ / "student"), typed);
}

}  // namespace
}  // namespace admission::testing
