// CSV quoting and the CSV shape of a table.
#include "report/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "selection/merit_rank.h"
#include "support/record_tables.h"
#include "support/report_test_support.h"

namespace admission::report {
namespace {

using testing::CaughtOutput;
using testing::literal_table;

// A field and its CSV bytes; the title tells which row failed, since the bytes themselves may not
// print well.
struct FieldCase {
  const char* title;
  std::string field;
  std::string expected;
};

// Only a comma, a quote, a CR or an LF brings quotes. A field that is one quote becomes four: the
// opening one, the quote doubled, and the closing one.
TEST(CsvField, QuotesOnlyWhatMustBeQuoted) {
  const FieldCase cases[] = {
      {"plain", "Asha Rao", "Asha Rao"},
      {"empty", "", ""},
      {"comma", "Rao, Asha", "\"Rao, Asha\""},
      {"quote", "Asha \"Ash\" Rao", "\"Asha \"\"Ash\"\" Rao\""},
      {"only a quote", "\"", "\"\"\"\""},
      {"carriage return", "a\rb", "\"a\rb\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"other control bytes stay raw", std::string("a\x07\x1b", 3), std::string("a\x07\x1b", 3)},
      {"UTF-8 and invalid bytes stay raw", "Zo\xc3\xab \xff", "Zo\xc3\xab \xff"},
      {"leading and trailing spaces stay", " a ", " a "},
  };
  for (const FieldCase& c : cases) {
    // Starting from "x" shows that the field is added after what the string already holds and does
    // not replace it.
    std::string out = "x";
    append_csv_field(out, c.field);
    EXPECT_EQ(out, "x" + c.expected) << c.title;
  }
}

// The header is made from the keys, the first strings, so these columns give "name,roll" and not
// "Name,Roll".
constexpr Column columns[] = {{"name", "Name", false}, {"roll", "Roll", true}};

// An empty first cell leaves its record starting with the comma. The CRLF inside the last name
// stays between quotes, so it does not end the record.
TEST(CsvTable, HeaderThenRowsWithCrlfLineEnds) {
  const std::vector<std::vector<std::string>> rows = {{"Rao, Asha", "7"}, {"", "-1"}, {"x\r\ny", "0"}};
  CaughtOutput caught;
  write_csv(literal_table(columns, rows), caught.out);
  EXPECT_EQ(caught.finish(), "name,roll\r\n\"Rao, Asha\",7\r\n,-1\r\n\"x\r\ny\",0\r\n");
}

// The guard looks at the first byte of a text cell only: " =x" starts with a space and stays as it
// is, and an empty cell gets nothing. The apostrophe goes inside the quotes, so a lone CR becomes
// a quote, an apostrophe, the CR and a quote.
TEST(CsvTable, GuardsTextCellsThatStartLikeFormulasButNeverNumbers) {
  constexpr Column mixed[] = {{"name", "Name", false}, {"marks", "Marks", true}, {"stream", "Stream", false}};
  const std::vector<std::vector<std::string>> rows = {
      {"=1+1", "-3", "+x"}, {"@A1", "-2147483648", "-"}, {"\tx", "0", "\r"}, {"=\"a,b\"", "7", "a=b"},
      {"", "", " =x"},
  };
  CaughtOutput guarded;
  write_csv(literal_table(mixed, rows), guarded.out);
  EXPECT_EQ(guarded.finish(),
            "name,marks,stream\r\n"
            "'=1+1,-3,'+x\r\n"
            "'@A1,-2147483648,'-\r\n"
            "'\tx,0,\"'\r\"\r\n"
            "\"'=\"\"a,b\"\"\",7,a=b\r\n"
            ",, =x\r\n");
  // Raw drops the apostrophes but not the quoting, without which a comma or a CR in a cell would
  // break the record.
  CaughtOutput raw;
  write_csv(literal_table(mixed, rows), raw.out, CsvText::Raw);
  EXPECT_EQ(raw.finish(),
            "name,marks,stream\r\n"
            "=1+1,-3,+x\r\n"
            "@A1,-2147483648,-\r\n"
            "\tx,0,\"\r\"\r\n"
            "\"=\"\"a,b\"\"\",7,a=b\r\n"
            ",, =x\r\n");
}

TEST(CsvTable, EmptyTableIsTheHeaderAlone) {
  const std::vector<std::vector<std::string>> rows;
  CaughtOutput caught;
  write_csv(literal_table(columns, rows), caught.out);
  EXPECT_EQ(caught.finish(), "name,roll\r\n");
}

// The header takes 11 bytes and each row 5, so the 16-byte limit is reached after the first row
// and the sink refuses that piece. write_csv looks at failed() before each row, so the other rows
// are not formatted.
TEST(CsvTable, StopsFormattingOnceTheOutputFails) {
  std::vector<std::vector<std::string>> rows(1000, {"a", "1"});
  std::size_t deliveries = 0;
  Output out(
      [&](std::string_view) {
        ++deliveries;
        return false;
      },
      16);
  std::size_t filled = 0;
  Table table = literal_table(columns, rows);
  // A copy of the original function, taken before the counting one replaces it; calling table.fill
  // from inside the replacement would recurse without end.
  const auto fill = table.fill;
  table.fill = [&](std::size_t row, std::vector<std::string>& cells) {
    ++filled;
    fill(row, cells);
  };
  write_csv(table, out);
  EXPECT_TRUE(out.failed());
  // One refusal is final: the output does not offer the sink anything more while the table is
  // written.
  EXPECT_EQ(deliveries, 1u);
  EXPECT_LT(filled, 10u);
  EXPECT_FALSE(out.flush());
}

// Ten appends of ten bytes fill one piece of 100, so 500 bytes leave as five equal pieces and the
// flush finds nothing left over.
TEST(ReportOutput, HandsOnLargePiecesAndKeepsEveryByte) {
  std::vector<std::size_t> pieces;
  std::string all;
  Output out(
      [&](std::string_view piece) {
        pieces.push_back(piece.size());
        all.append(piece);
        return true;
      },
      100);
  std::string expected;
  for (int k = 0; k < 50; ++k) {
    out.append("0123456789");
    expected += "0123456789";
    out.spill();
  }
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(pieces, std::vector<std::size_t>(5, 100));
  EXPECT_TRUE(out.flush()) << "an empty flush delivers nothing and stays good";
  EXPECT_EQ(pieces.size(), 5u);
}

}  // namespace
}  // namespace admission::report

namespace admission::report {
namespace {

// Builds a record whose numbers all follow from the marks. Math and science differ from the other
// marks by one either way, so a writer that swaps those columns is caught.
StudentRecord applicant(std::string_view name, std::int32_t marks, std::int32_t preference,
                        std::int32_t stream) {
  // Zeroed first, so that a name shorter than its field is followed by zeros.
  StudentRecord record{};
  // The copy stops at the field's size; a name that fills it is stored without a terminating zero.
  std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name));
  // Marks of 50 give roll 347, which the last test looks for in its output.
  record.roll = marks * 7 - 3;
  record.eng = marks;
  record.math = marks + 1;
  record.science = marks - 1;
  record.sst = marks;
  record.language = marks;
  record.preference = preference;
  record.stream = stream;
  return record;
}

// Names and values that each take another turn in the writer: quoting, doubled quotes, the
// formula guard inside and outside quotes, a name that fills its field with no zero, extreme and
// negative numbers, stream codes outside the three.
std::vector<StudentRecord> awkward_applicants() {
  std::vector<StudentRecord> records = {
      applicant("Asha Rao", 71, 1, 1),
      applicant("", 50, 2, 0),
      applicant("Rao, Asha", 50, 3, 3),
      applicant("\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"", 90, 1, 1),
      applicant("=HYPERLINK(\"x\")", 90, 2, 2),
      applicant("+cmd|calc", -40, 3, 0),
      applicant("-2+3", 0, 1, 1),
      applicant("@SUM(A1)", 33, 0, 0),
      applicant("\tTab", 33, 4, 9),
      applicant("\rCR", 33, -1, -2),
      applicant("a\nb", 60, 1, 1),
      applicant("12345678901234567890", 60, 2, 2),
      applicant("Zo\xc3\xab \xff", 61, 3, 3),
  };
  // Made with marks of 0 so that the arithmetic in applicant() stays in range; the limits are
  // assigned afterwards.
  StudentRecord extreme = applicant("Max", 0, 1, 1);
  extreme.roll = std::numeric_limits<std::int32_t>::min();
  extreme.eng = extreme.math = extreme.science = extreme.sst = extreme.language =
      std::numeric_limits<std::int32_t>::max();
  records.push_back(extreme);
  // push_back stored a copy, so the same record can be changed and added again with the lowest
  // marks.
  extreme.eng = extreme.math = extreme.science = extreme.sst = extreme.language =
      std::numeric_limits<std::int32_t>::min();
  records.push_back(extreme);
  // Numbers of every length, on both sides of each power of ten, of either sign.
  for (std::int64_t power = 1; power <= 1'000'000'000; power *= 10) {
    // For the power 1000 these are 999, 1000, 1001, -1000, -999 and 2007, which cross the bound
    // where the number writer changes its method. The largest of all is 2,000,000,007, still
    // within 32 bits.
    for (const std::int64_t value : {power - 1, power, power + 1, -power, 1 - power, 2 * power + 7}) {
      StudentRecord record = applicant("Digits", 0, 1, 1);
      record.roll = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
      record.eng = record.math = record.science = record.sst = record.language = record.roll;
      records.push_back(record);
    }
  }
  // Enough rows, with ties, for the output to be handed on in several pieces.
  for (std::int32_t k = 0; k < 40'000; ++k) records.push_back(applicant("Row", k % 97, k % 5, k % 4));
  return records;
}

// The applicant writer formats rows straight into the output; the table writer, cell by cell, is
// what it must equal byte for byte, for every kind of list and both kinds of text.
TEST(ApplicantCsv, EqualsTheTableWriterForEveryList) {
  const std::vector<StudentRecord> records = awkward_applicants();
  ApplicantList file_order;
  file_order.table = table_of(records);
  ApplicantList merit;
  merit.ranked = true;
  merit.seats = 7;
  merit.table = table_of(records);
  // The order is worked out from the list's own table, since it is that table's records it must
  // rank.
  merit.order = merit_order(merit.table.records());
  // Ranked like the list before, but with the seats left at their default, which puts the seat
  // column to another test.
  ApplicantList no_seats;
  no_seats.ranked = true;
  no_seats.table = table_of(records);
  no_seats.order = merit_order(no_seats.table.records());
  ApplicantList with_outcomes;
  with_outcomes.table = table_of(records);
  for (std::size_t k = 0; k < records.size(); ++k) {
    // Granted only where a stream was asked for, as the register's reading decides it.
    const bool asked = stream_of(records[k].preference) != nullptr;
    // Applicants who asked for a stream take turns through the outcome values 0 to 3, so each of
    // these values turns up in the rows.
    with_outcomes.outcomes.push_back(asked ? static_cast<Outcome>(k % 4) : Outcome::NoStream);
  }
  const std::pair<const char*, const ApplicantList*> lists[] = {{"file order", &file_order},
                                                                {"merit order", &merit},
                                                                {"no seats", &no_seats},
                                                                {"register", &with_outcomes}};
  for (const auto& [title, list] : lists) {
    for (const CsvText text : {CsvText::Guarded, CsvText::Raw}) {
      SCOPED_TRACE(std::string(title) + (text == CsvText::Guarded ? ", guarded" : ", raw"));
      CaughtOutput by_table;
      write_csv(applicant_table(*list), by_table.out, text);
      CaughtOutput by_rows;
      write_applicant_csv(*list, by_rows.out, text);
      const std::string& expected = by_table.finish();
      const std::string& got = by_rows.finish();
      // The row writer gathers rows in blocks of 1 MiB. A shorter list would fit in one block and
      // never test the hand-over between two.
      ASSERT_GT(expected.size(), std::size_t{1} << 20);
      // Where they part, rather than two megabytes of each.
      const auto parted = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
      // For equal outputs this is the full length, and for a shorter one its end, which is why the
      // sizes are compared too. A difference at byte 100 shows 120 bytes from byte 60. The start
      // never lies past the end of either string.
      const auto at = static_cast<std::size_t>(parted.first - expected.begin());
      const std::size_t from = at < 40 ? 0 : at - 40;
      EXPECT_EQ(got.substr(from, 120), expected.substr(from, 120)) << "at byte " << at;
      EXPECT_EQ(got.size(), expected.size());
    }
  }
}

// The apostrophe comes first, then the inner quotes are doubled and the whole is wrapped. The list
// is not ranked, so the name opens the record right after the header's CRLF.
TEST(ApplicantCsv, GuardsTheNameInsideItsQuotes) {
  ApplicantList list;
  list.table = table_of(std::vector<StudentRecord>{applicant("=a,\"b\"", 50, 1, 1)});
  CaughtOutput caught;
  write_applicant_csv(list, caught.out);
  const std::string& bytes = caught.finish();
  EXPECT_NE(bytes.find("\r\n\"'=a,\"\"b\"\"\",347,"), std::string::npos) << bytes;
}

}  // namespace
}  // namespace admission::report
