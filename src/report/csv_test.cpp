// CSV quoting and the CSV shape of a table.
#include "report/csv.h"

#include <gtest/gtest.h>

#include "report/report_test_support.h"

namespace admission::report {
namespace {

using testing::CaughtOutput;
using testing::literal_table;

struct FieldCase {
  const char* title;
  std::string field;
  std::string expected;
};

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
    std::string out = "x";
    append_csv_field(out, c.field);
    EXPECT_EQ(out, "x" + c.expected) << c.title;
  }
}

constexpr Column columns[] = {{"name", "Name", false}, {"roll", "Roll", true}};

TEST(CsvTable, HeaderThenRowsWithCrlfLineEnds) {
  const std::vector<std::vector<std::string>> rows = {{"Rao, Asha", "7"}, {"", "-1"}, {"x\r\ny", "0"}};
  CaughtOutput caught;
  write_csv(literal_table(columns, rows), caught.out);
  EXPECT_EQ(caught.finish(), "name,roll\r\n\"Rao, Asha\",7\r\n,-1\r\n\"x\r\ny\",0\r\n");
}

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
  const auto fill = table.fill;
  table.fill = [&](std::size_t row, std::vector<std::string>& cells) {
    ++filled;
    fill(row, cells);
  };
  write_csv(table, out);
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(deliveries, 1u);
  EXPECT_LT(filled, 10u);
  EXPECT_FALSE(out.flush());
}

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
