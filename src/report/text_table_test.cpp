// Escaping bytes for a terminal, display widths and the alignment of text tables.
#include "report/text_table.h"

#include <gtest/gtest.h>

#include "support/report_test_support.h"

namespace admission::report {
namespace {

using testing::CaughtOutput;
using testing::literal_table;

// Checks single cells first and then whole tables. One loop puts the bytes of each display case
// through append_displayed, displayed_width and text_fault, so that the three are held to the same
// cases. The table tests share three columns, of which only the middle one is numeric, and compare
// the whole output exactly, so a stray trailing space fails them.
struct DisplayCase {
  const char* title;
  std::string bytes;
  std::string shown;
  std::size_t width;
  TextFault fault = TextFault::None;  // what keeps the bytes from a terminal as they are
};

TEST(Displayed, EscapesWhatATerminalMustNotSeeRaw) {
  const DisplayCase cases[] = {
      {"plain ASCII", "Asha Rao", "Asha Rao", 8},
      {"empty", "", "", 0},
      {"UTF-8 letters count once each", "Zo\xc3\xab \xc3\x91\x61nd\xc3\xba",
       "Zo\xc3\xab \xc3\x91\x61nd\xc3\xba", 9},
      {"four-byte UTF-8", "\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!", 2},
      {"bell", "a\x07", "a\\x07", 5, TextFault::ControlCharacter},
      {"escape, tab, CR, LF", "\x1b\t\r\n", "\\x1b\\x09\\x0d\\x0a", 16, TextFault::ControlCharacter},
      {"delete", "\x7f", "\\x7f", 4, TextFault::ControlCharacter},
      {"C1 control in UTF-8", "\xc2\x9b", "\\xc2\\x9b", 8, TextFault::ControlCharacter},
      {"bidirectional override", "a\xe2\x80\xae", "a\\xe2\\x80\\xae", 13, TextFault::ControlCharacter},
      {"invalid lead byte", "\xff", "\\xff", 4, TextFault::NotUtf8},
      {"lone continuation byte", "\x80x", "\\x80x", 5, TextFault::NotUtf8},
      {"sequence cut short at the field's end", "ab\xc3", "ab\\xc3", 6, TextFault::NotUtf8},
      {"three-byte sequence cut short", "\xe2\x82", "\\xe2\\x82", 8, TextFault::NotUtf8},
      {"overlong form", "\xc0\xaf", "\\xc0\\xaf", 8, TextFault::NotUtf8},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", 12, TextFault::NotUtf8},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", 16, TextFault::NotUtf8},
      {"backslash is doubled", "a\\x07", "a\\\\x07", 6},
  };
  for (const DisplayCase& c : cases) {
    // The text already there shows that append_displayed adds to the string and does not replace
    // it.
    std::string out = ">";
    append_displayed(out, c.bytes);
    EXPECT_EQ(out, ">" + c.shown) << c.title;
    EXPECT_EQ(displayed_width(c.bytes), c.width) << c.title;
    // A doubled backslash is no fault, although the shown text differs from the bytes. It keeps a
    // typed \x07 apart from an escaped bell.
    EXPECT_EQ(text_fault(c.bytes), c.fault) << c.title;
  }
}

constexpr Column columns[] = {{"name", "Name", false}, {"roll", "Roll", true}, {"stream", "Stream", false}};

std::string text_of(const std::vector<std::vector<std::string>>& rows) {
  CaughtOutput caught;
  write_text_table(literal_table(columns, rows), caught.out);
  return caught.finish();
}

TEST(TextTable, PadsByDisplayWidthAndRightAlignsNumbers) {
  // "Zoë Ñandú" is 9 columns in 12 bytes; "bell\x07" is 8 columns once escaped.
  const std::vector<std::vector<std::string>> rows = {
      {"Zo\xc3\xab \xc3\x91\x61nd\xc3\xba", "7", "Science"},
      {"Bo", "12345", "Arts"},
      {"bell\x07", "-3", "Not assigned"},
  };
  // The columns are 9, 5 and 12 wide. "Bo" gets 7 spaces of padding and 2 of gap before 12345,
  // which fills its column.
  EXPECT_EQ(text_of(rows),
            "Name        Roll  Stream\n"
            "Zo\xc3\xab \xc3\x91\x61nd\xc3\xba      7  Science\n"
            "Bo         12345  Arts\n"
            "bell\\x07      -3  Not assigned\n");
}

TEST(TextTable, HeaderSetsTheWidthOfNarrowColumnsAndTheLastColumnIsNotPadded) {
  const std::vector<std::vector<std::string>> rows = {{"A", "1", "x"}, {"", "22", "Commerce"}};
  // The empty name still takes the 4 columns of its header, so 22 follows 4 + 2 + 2 spaces.
  EXPECT_EQ(text_of(rows),
            "Name  Roll  Stream\n"
            "A        1  x\n"
            "        22  Commerce\n");
}

TEST(TextTable, EmptyTableIsTheHeaderAlone) { EXPECT_EQ(text_of({}), "Name  Roll  Stream\n"); }

}  // namespace
}  // namespace admission::report
