// The line editor: the lines that keys make, and what its redraws put on a model of a screen.
#include "shell/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace admission {
namespace {

// Held as std::string rather than as literals, so that + can join them with the literals around
// them into one run of keys.
const std::string left = "\x1b[D";
const std::string right = "\x1b[C";
const std::string backspace = "\x7f";

// Types keys into a fresh line; the outcome of the last key, and the line.
struct Typed {
  LineEditor::Outcome outcome = LineEditor::Outcome::Editing;
  std::string line;
};

// Plays the part of the editor's caller for a single line. Keys behind the one that ends the line
// are never given to the editor, so "ab\rcd" comes back as "ab".
Typed type(const std::string& keys, EditingKeys settings = {}) {
  LineEditor editor(settings);
  editor.start(0, 80, true);
  Typed typed;
  for (char key : keys) {
    typed.outcome = editor.take(key);
    if (typed.outcome != LineEditor::Outcome::Editing) break;
  }
  typed.line = editor.line();
  return typed;
}

struct KeysCase {
  const char* what;
  std::string keys;
  std::string line;
};

TEST(LineEditorTest, KeysEditTheLineAndNoSequenceIsKept) {
  // A \x escape swallows every hex digit that follows it, so a literal is split wherever the next
  // typed character is one of 0-9 or a-f: "\x01" "a" is two keys, while "\x01a" would be the
  // single byte 0x1a. Keep the splits when adding cases.
  const KeysCase cases[] = {
      {"plain text", "Asha Rao\n", "Asha Rao"},
      {"left then a letter inserts", "Ashx" + left + "a\n", "Ashax"},
      {"backspace", "Ashx" + backspace + "a\n", "Asha"},
      {"backspace as Ctrl-H", "Ashx\ba\n", "Asha"},
      {"right at the end does nothing", "ab" + right + right + "c\n", "abc"},
      {"left at the start does nothing", "b" + left + left + "a\n", "ab"},
      {"home and end, CSI", "bc\x1b[Ha\x1b[Fd\n", "abcd"},
      {"home and end, numbered", "bc\x1b[1~a\x1b[4~d\x1b[7~<\x1b[8~>\n", "<abcd>"},
      {"home and end, SS3", "bc\x1bOHa\x1bOFd\n", "abcd"},
      {"home and end, Ctrl-A and Ctrl-E",
       "bc\x01"
       "a\x05"
       "d\n",
       "abcd"},
      {"Ctrl-B and Ctrl-F",
       "ac\x02"
       "b\x06"
       "d\n",
       "abcd"},
      {"delete under the cursor", "abxc" + left + left + "\x1b[3~\n", "abc"},
      {"Ctrl-D in a line deletes under the cursor", "abxc" + left + left + "\x04\n", "abc"},
      {"up, down and function keys are dropped", "a\x1b[A\x1b[B\x1bOP\x1b[15~\x1b[1;5Ab\n", "ab"},
      {"a title string is dropped, either end", "a\x1b]0;title\ab\x1b]2;x\x1b\\c\n", "abc"},
      {"Alt and a letter is dropped", "a\x1bxb\n", "ab"},
      {"Alt-b and Alt-f go by words",
       "one two\x1b"
       "bX\x1b"
       "fY\n",
       "one XtwoY"},
      {"Ctrl-arrows go by words",
       "one two"
       "\x1b[1;5D"
       "X"
       "\x1b[1;5C"
       "Y\n",
       "one XtwoY"},
      {"Ctrl-W erases a word", "one two  \x17three\n", "one three"},
      {"Ctrl-U erases before the cursor", "abc" + left + "\x15X\n", "Xc"},
      {"Ctrl-K erases from the cursor", "abc" + left + left + "\x0bX\n", "aX"},
      {"other control characters mean nothing",
       "a\a\x0e\x10\x1a"
       "b\n",
       "ab"},
      {"a tab is kept", "a\tb\n", "a\tb"},
      {"UTF-8 moves by characters", "M\xc3\xbcx" + left + left + "e\n", "Me\xc3\xbcx"},
      {"UTF-8 erases by characters", "M\xc3\xbc" + backspace + "u\n", "Mu"},
      {"UTF-8 after a lone escape is typed", "\x1b\xc3\xa9\n", "\xc3\xa9"},
      {"Enter ends a broken sequence", "ab\x1b[12\n", "ab"},
      {"Enter ends an open string", "ab\x1b]0;ti\n", "ab"},
      {"carriage return is Enter", "ab\rcd", "ab"},
      {"escape twice, then a key", "a\x1b\x1b[Db\n", "ba"},
  };
  for (const KeysCase& c : cases) {
    // Each case gets its own editor, so no state such as a half-read sequence passes from one case
    // to the next.
    Typed typed = type(c.keys);
    EXPECT_EQ(typed.outcome, LineEditor::Outcome::LineDone) << c.what;
    EXPECT_EQ(typed.line, c.line) << c.what;
  }
}

TEST(LineEditorTest, EndOfFileKeyEndsTheInputOnlyOnAnEmptyLine) {
  EXPECT_EQ(type("\x04").outcome, LineEditor::Outcome::EndOfInput);
  // The kill key empties the line first, so the end-of-file key then finds nothing typed and ends
  // the input. In the next check the line still holds "ab" with the cursor at its end, where the
  // same key has nothing to delete and editing goes on.
  EXPECT_EQ(type("ab\x15\x04").outcome, LineEditor::Outcome::EndOfInput);
  EXPECT_EQ(type("ab\x04").outcome, LineEditor::Outcome::Editing);
}

TEST(LineEditorTest, TheTerminalsOwnEditingKeysWorkToo) {
  EditingKeys settings;
  settings.erase = '\x08';
  settings.kill = '\x18';
  settings.word_erase = '\x0e';
  settings.end_of_file = '\x1a';
  EXPECT_EQ(type("abc\x18"
                 "d\n",
                 settings)
                .line,
            "d");
  // The word erase takes "cd" but leaves the blank before it, so the e lands behind "ab ".
  EXPECT_EQ(type("ab cd\x0e"
                 "e\n",
                 settings)
                .line,
            "ab e");
  EXPECT_EQ(type("\x1a", settings).outcome, LineEditor::Outcome::EndOfInput);
  // A printable character set as a key would make that character untypable: it stays a character.
  settings.kill = '@';
  EXPECT_EQ(type("a@b\n", settings).line, "a@b");
}

TEST(LineEditorTest, CarriageReturnAndLineFeedEndOneLine) {
  LineEditor editor;
  editor.start(0, 80, true);
  EXPECT_EQ(editor.take('a'), LineEditor::Outcome::Editing);
  EXPECT_EQ(editor.take('\r'), LineEditor::Outcome::LineDone);
  // The same editor must serve both lines: it remembers the carriage return across start(), so the
  // line feed that comes right after it is swallowed instead of ending the new line. Only the
  // second line feed ends that line, which is empty.
  editor.start(0, 80, true);
  EXPECT_EQ(editor.take('\n'), LineEditor::Outcome::Editing);
  EXPECT_EQ(editor.take('\n'), LineEditor::Outcome::LineDone);
  EXPECT_EQ(editor.line(), "");
}

TEST(LineEditorTest, LoneEscapeIsDroppedWhenTheCallerSaysSo) {
  LineEditor editor;
  editor.start(0, 80, true);
  editor.take('a');
  editor.take('\x1b');
  EXPECT_TRUE(editor.awaits_escape_sequence());
  // From here the bracket is an ordinary character. Without this call it would open a control
  // sequence, Enter would cut that off, and the line would be just "a".
  editor.end_lone_escape();
  editor.take('[');
  editor.take('\n');
  EXPECT_EQ(editor.line(), "a[");
}

TEST(LineEditorTest, ScreenColumnOfAPrompt) {
  // Only what follows the last line feed counts: three blanks and the 18 characters of the text
  // make 21.
  EXPECT_EQ(screen_column("\n\n   Enter user name : "), 21);
  // The tab goes to column 8 and 26 characters follow, which gives 34.
  EXPECT_EQ(screen_column("\tEnter More Student ? (y/n)"), 34);
  EXPECT_EQ(screen_column("\t\t     press any"), 30);
  // Both escape sequences take no column and the two bytes of the last letter take one, so three
  // letters give 3.
  EXPECT_EQ(screen_column("\x1b[H\x1b[2JAb\xc3\xa9"), 3);
  EXPECT_EQ(screen_column("abc\rde"), 2);
  EXPECT_EQ(screen_column("ab\b"), 1);
  EXPECT_EQ(screen_column("\x1b]0;title\a>"), 1);
}

// A screen as a terminal keeps it: rows of cells, the cursor, and the wrap that a write into the
// last column leaves pending until the next character.
class ScreenModel {
 public:
  explicit ScreenModel(int width) : width_(width) {}

  void write(const std::string& bytes) {
    // The loop runs by index because control_sequence() returns the position of the sequence's
    // final byte, and the ++i then steps past it.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\r') {
        column_ = 0;
        pending_wrap_ = false;
      } else if (c == '\n') {
        // A line feed moves down and keeps the column, as on a terminal that doesn't translate
        // output. The editor therefore has to write a carriage return as well to reach the start
        // of a row.
        ++row_;
        pending_wrap_ = false;
      } else if (c == '\x1b') {
        i = control_sequence(bytes, i);
      } else if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
        // The cursor has already moved on, or waits in a pending wrap, so the byte goes to the
        // remembered cell and not to the one at the cursor.
        cell(last_row_, last_column_) += c;  // a UTF-8 continuation joins the character before it
      } else {
        // The move to the next row happens only when another character arrives. At width 7 the
        // prompt "Name : " fills columns 0 to 6 and the cursor stays at offset 6; the next
        // character goes to row 1, column 0.
        if (pending_wrap_) {
          ++row_;
          column_ = 0;
          pending_wrap_ = false;
        }
        cell(row_, column_) = std::string(1, c);
        last_row_ = row_;
        last_column_ = column_;
        if (column_ == width_ - 1) {
          pending_wrap_ = true;
        } else {
          ++column_;
        }
      }
    }
  }
  // The screen's text read row after row, each row cut at its last character.
  std::string text() const {
    // Rows are joined without a break, so a line wrapped over several rows reads as one string and
    // compares directly with prompt plus line. Cells never written or erased count as blanks.
    std::string all;
    for (const auto& row : rows_) {
      for (const auto& cell : row) all += cell.empty() ? " " : cell;
    }
    return without_trailing_blanks(all);
  }
  static std::string without_trailing_blanks(const std::string& text) {
    // For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so the result is
    // empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int cursor_offset() const { return row_ * width_ + column_; }
  bool pending_wrap() const { return pending_wrap_; }

 private:
  // Adds rows on demand. That may move the cells in memory, so use the returned reference before
  // the next call.
  std::string& cell(int row, int column) {
    auto r = static_cast<std::size_t>(row);
    if (rows_.size() <= r) rows_.resize(r + 1, std::vector<std::string>(static_cast<std::size_t>(width_)));
    return rows_[r][static_cast<std::size_t>(column < 0 ? 0 : column)];
  }
  std::size_t control_sequence(const std::string& bytes, std::size_t at) {
    EXPECT_EQ(bytes[at + 1], '[') << "only control sequences are written";
    std::size_t end = at + 2;
    int count = 0;
    while (bytes[end] >= '0' && bytes[end] <= '9') count = count * 10 + (bytes[end++] - '0');
    // A missing or zero count means one step, as terminals take it.
    int n = count == 0 ? 1 : count;
    pending_wrap_ = false;
    switch (bytes[end]) {
      case 'A': row_ -= n; break;
      case 'B': row_ += n; break;
      // Moving right stops at the last column and never wraps, so the editor can't reach a later
      // row this way.
      case 'C': column_ = std::min(column_ + n, width_ - 1); break;
      case 'J':
        for (int c = column_; c < width_; ++c) cell(row_, c).clear();
        // Erasing reaches to the end of the screen, so the rows below go too. The loop above has
        // run at least once, since column_ stays below width_, so the cursor's row exists and this
        // only shrinks.
        rows_.resize(static_cast<std::size_t>(row_) + 1);
        break;
      // The model knows just these four sequences. An editor that starts to use another one fails
      // here until the model learns it.
      default: ADD_FAILURE() << "unexpected control sequence " << bytes.substr(at, end - at + 1);
    }
    EXPECT_GE(row_, 0);
    return end;
  }

  int width_;
  int row_ = 0;
  int column_ = 0;
  int last_row_ = 0;
  int last_column_ = 0;
  bool pending_wrap_ = false;
  std::vector<std::vector<std::string>> rows_;
};

struct EditingSession {
  const char* what;
  std::vector<std::string> batches;  // each typed at once, then the screen redrawn
  std::string line;                  // what the screen shows of the line at the end
  std::size_t cursor;                // the characters before the cursor at the end
};

// Whatever the width, after every batch of keys the screen shows the prompt and the line, and
// the cursor stands where the editor's cursor is.
TEST(LineEditorTest, RedrawsKeepTheScreenAsTheLineIs) {
  const std::string prompt = "Name : ";
  const EditingSession sessions[] = {
      {"typing only", {"Asha", " Rao"}, "Asha Rao", 8},
      {"left and insert", {"Ashx", left + "a"}, "Ashax", 4},
      {"home, end, delete",
       {"abcdefghijklmnopqrstu", "\x1b[H", "X", "\x1b[F", "Y", left + left + "\x1b[3~"},
       "XabcdefghijklmnopqrstY",
       21},
      {"a long line erased back",
       {"abcdefghijklmnopqrstuvwxyz", backspace + backspace + backspace, "\x15"},
       "",
       0},
      {"one key at a time across rows",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", left, "Z"},
       "abcdefghijklZm",
       13},
      {"UTF-8 across rows",
       {"\xc3\xa9t\xc3\xa9 \xc3\xa0 Z\xc3\xbcrich",
        "\x01"
        "\xc3\x89"},
       "\xc3\x89\xc3\xa9t\xc3\xa9 \xc3\xa0 Z\xc3\xbcrich",
       1},
      {"word moves and erases",
       {"one two three",
        "\x1b"
        "b\x1b"
        "b",
        "\x17", "\x05"},
       "two three",
       9},
  };
  // At 80 everything fits on one row, 13 and 9 wrap inside the line, and 7 is exactly the prompt's
  // length, so the line begins on the row below.
  for (int width : {80, 13, 9, 7}) {
    for (const EditingSession& session : sessions) {
      SCOPED_TRACE(std::string(session.what) + ", width " + std::to_string(width));
      // One screen lasts the whole session, because each redraw writes only the change from what
      // the earlier ones left there.
      ScreenModel screen(width);
      screen.write(prompt);
      LineEditor editor;
      editor.start(screen_column(prompt), width, true);
      for (const std::string& batch : session.batches) {
        for (char key : batch) editor.take(key);
        screen.write(editor.redraw());
      }
      EXPECT_EQ(screen.text(), ScreenModel::without_trailing_blanks(prompt + session.line));
      // Every character takes one cell.
      int characters = 0;
      // Counts the bytes that start a character, skipping UTF-8 continuation bytes.
      for (char c : editor.line()) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
      // The cursor has to stand in a real cell even at a row's edge. With the line erased at width
      // 7 the offset must be 7, the start of the second row, and not 6, where the prompt's pending
      // wrap left it.
      EXPECT_EQ(screen.cursor_offset(), static_cast<int>(prompt.size() + session.cursor));
      // Enter puts the cursor at the start of the row after the line's last.
      editor.take('\n');
      screen.write(editor.redraw());
      int end = static_cast<int>(prompt.size()) + characters;
      // The last character sits at end - 1, so a row that is exactly full adds no empty one: at
      // width 7 with end 7 the result is 7, where dividing end itself would give 14. With end 16
      // at width 9 it is 18.
      EXPECT_EQ(screen.cursor_offset(), ((end - 1) / width + 1) * width);
      EXPECT_FALSE(screen.pending_wrap());
    }
  }
}

TEST(LineEditorTest, TypingAtTheEndEchoesJustTheKeys) {
  LineEditor editor;
  editor.start(20, 80, true);
  for (char key : std::string("admin")) editor.take(key);
  // The comparison is of exact bytes, so typing at the end of a line may cause no cursor movement
  // and no rewriting of earlier characters.
  EXPECT_EQ(editor.redraw(), "admin");
  editor.take('\n');
  EXPECT_EQ(editor.redraw(), "\r\n");
}

TEST(LineEditorTest, WithTheEchoOffNothingIsShownNotEvenTheLineEnd) {
  LineEditor editor;
  editor.start(20, 80, false);
  // The keys include an erase and a cursor move, to show that editing still works on the hidden
  // line: the x is gone from the result, and neither key writes anything.
  const std::string keys = "s3cx\x7fret\x1b[D";
  for (char key : keys) editor.take(key);
  EXPECT_EQ(editor.redraw(), "");
  editor.take('\n');
  EXPECT_EQ(editor.redraw(), "");
  EXPECT_EQ(editor.line(), "s3cret");
}

TEST(LineEditorTest, AfterTheScreenIsLostTheWholeLineIsDrawnAgain) {
  LineEditor editor;
  editor.start(10, 80, true);
  for (char key : "Asha" + left) editor.take(key);
  // The output is dropped on purpose. After this call the editor takes the line as shown, so
  // without forget_screen() the next redraw would have nothing to write.
  static_cast<void>(editor.redraw());
  ScreenModel screen(80);
  // Ten characters, to agree with the column given to forget_screen().
  screen.write("Prompt :  ");
  editor.forget_screen(10);
  screen.write(editor.redraw());
  EXPECT_EQ(screen.text(), "Prompt :  Asha");
  // The line ends at column 14, and the left key typed before the screen was lost still holds the
  // cursor one cell back.
  EXPECT_EQ(screen.cursor_offset(), 13);
}

}  // namespace
}  // namespace admission
