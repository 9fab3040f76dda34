// The console reads and writes, run against input and output held in memory.
#include "shell/console.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "shell/memory_console.h"
#include "shell/session.h"

namespace admission {
namespace {

// Binds a fresh in-memory console for one test and gives the rest of the input afterwards.
class ConsoleTest : public ::testing::Test {
 protected:
  void bind(std::string_view input, std::size_t chunk = 1 << 16) {
    device_ = std::make_unique<MemoryConsole>(input, chunk);
    reset_session(*device_);
  }
  void TearDown() override { reset_session(terminal_device()); }
  std::string output() {
    flush_console();
    return device_->output();
  }
  std::string rest() {
    std::string all;
    std::string line;
    bool first = true;
    while (read_line(line)) {
      all += (first ? "" : "\n") + line;
      first = false;
    }
    return all;
  }
  std::unique_ptr<MemoryConsole> device_;
};

struct NumberCase {
  const char* input;
  std::optional<std::int32_t> value;
  const char* output;  // after write_text("P") and the read
  const char* rest;
};

// Names a case by its input, with the line ends visible, in test listings.
std::string visible(std::string_view text) {
  std::string shown;
  for (char c : text)
    shown += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return '"' + shown + '"';
}

void PrintTo(const NumberCase& c, std::ostream* os) { *os << visible(c.input); }

class ReadNumberTest : public ConsoleTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ReadNumberTest, ReadsAsTyped) {
  const NumberCase& c = GetParam();
  bind(c.input);
  write_text("P");
  EXPECT_EQ(read_number(), c.value);
  EXPECT_EQ(output(), c.output);
  EXPECT_EQ(console_input_ended(), !c.value.has_value());
  if (c.value) {
    EXPECT_EQ(rest(), c.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumberTest,
    ::testing::Values(NumberCase{"  \n\n\t42abc\n", 42, "P", "abc"}, NumberCase{"+7\n", 7, "P", ""},
                      NumberCase{"-3\n", -3, "P", ""}, NumberCase{"007 x", 7, "P", " x"},
                      NumberCase{"12abc", 12, "P", "abc"}, NumberCase{"1,5", 1, "P", ",5"},
                      NumberCase{"2147483647\n", 2147483647, "P", ""},
                      NumberCase{"-2147483648\n", std::numeric_limits<std::int32_t>::min(), "P", ""},
                      // A line with no number, or one out of range, is dropped and the prompt repeated.
                      NumberCase{"2147483648 9\n5\n", 5, "PP", ""},
                      NumberCase{"-2147483649\n-1\n", -1, "PP", ""},
                      NumberCase{"abc 7\n\n  8 y", 8, "PP", " y"}, NumberCase{"-\n+\n3\n", 3, "PPP", ""},
                      NumberCase{"x\n", std::nullopt, "PP", ""}, NumberCase{"", std::nullopt, "P", ""},
                      NumberCase{" \n\t\n", std::nullopt, "P", ""}, NumberCase{"-", std::nullopt, "P", ""}));

TEST_F(ConsoleTest, AnswerTakesOneCharacterAndLeavesTheLine) {
  bind("\n\n  no\nxyz\n");
  EXPECT_EQ(read_answer(), 'n');
  EXPECT_EQ(read_answer(), 'o');
  EXPECT_EQ(read_answer(), 'x');
  EXPECT_EQ(rest(), "yz");
  EXPECT_EQ(read_answer(), std::nullopt);
  EXPECT_TRUE(console_input_ended());
}

TEST_F(ConsoleTest, WordEndsAtWhiteSpaceNulOrEnd) {
  bind("  admin  secret\tx");
  std::string word = "old";
  EXPECT_TRUE(read_word(word));
  EXPECT_EQ(word, "admin");
  EXPECT_TRUE(read_word(word));
  EXPECT_EQ(word, "secret");
  EXPECT_TRUE(read_word(word));
  EXPECT_EQ(word, "x");
  EXPECT_FALSE(read_word(word));
  EXPECT_EQ(word, "x");

  bind(std::string_view("ab\0cd", 5));
  EXPECT_TRUE(read_word(word));
  EXPECT_EQ(word, "ab");
}

TEST_F(ConsoleTest, WordsAndLinesOfAnyLengthAreTakenWholeButKeptShort) {
  const std::string long_text(3'000'000, 'w');
  bind(long_text + " next\n" + long_text + "\nlast", 7000);
  std::string word;
  EXPECT_TRUE(read_word(word));
  EXPECT_EQ(word, long_text.substr(0, 65536));
  std::string line;
  EXPECT_TRUE(read_line(line));
  EXPECT_EQ(line, " next");
  EXPECT_TRUE(read_line(line));
  EXPECT_EQ(line, long_text.substr(0, 65536));
  EXPECT_EQ(rest(), "last");
}

TEST_F(ConsoleTest, LineSkipsNothingAndDropsItsLineEnd) {
  bind("5\n6  two words\nlast");
  std::string line = "old";
  ASSERT_EQ(read_number(), 5);
  EXPECT_TRUE(read_line(line));
  EXPECT_EQ(line, "");
  ASSERT_EQ(read_number(), 6);
  EXPECT_TRUE(read_line(line));
  EXPECT_EQ(line, "  two words");
  EXPECT_TRUE(read_line(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(read_line(line));
  EXPECT_EQ(line, "last");
  EXPECT_TRUE(console_input_ended());
}

struct LineEndCase {
  const char* input;
  bool succeeds;
  bool ended;
  const char* rest;
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << visible(c.input); }

class ConsumeLineEndTest : public ConsoleTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(ConsumeLineEndTest, TakesTheLineEndAndOneStrayCharacter) {
  const LineEndCase& c = GetParam();
  bind(c.input);
  EXPECT_EQ(consume_line_end(), c.succeeds);
  EXPECT_EQ(console_input_ended(), c.ended);
  if (!c.ended) {
    EXPECT_EQ(rest(), c.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsumeLineEndTest,
                         ::testing::Values(LineEndCase{"\nnext", true, false, "next"},
                                           LineEndCase{"x\nnext", true, false, "next"},
                                           LineEndCase{"xy\nnext", false, false, "y\nnext"},
                                           LineEndCase{" \nnext", true, false, "next"},
                                           LineEndCase{"x", true, false, ""},
                                           LineEndCase{"", false, true, ""}));

TEST_F(ConsoleTest, WritesTextsAndNumbersExactly) {
  bind("");
  write_text("100% $x\t");
  write_number(-5);
  write_number(0);
  write_number(std::numeric_limits<std::int32_t>::min());
  write_number(std::numeric_limits<std::int32_t>::max());
  clear_screen();
  EXPECT_EQ(output(), "100% $x\t-50-21474836482147483647\x1b[H\x1b[2J");
}

TEST_F(ConsoleTest, ReadsAcrossInputChunks) {
  bind("  123\n\n4567 word\n", 1);
  EXPECT_EQ(read_number(), 123);
  EXPECT_EQ(read_number(), 4567);
  std::string word;
  EXPECT_TRUE(read_word(word));
  EXPECT_EQ(word, "word");
}

TEST_F(ConsoleTest, OutputWaitsUntilAReadWouldWait) {
  bind("1\n2\n3\n");
  for (int i = 0; i < 3; ++i) {
    write_text("prompt ");
    ASSERT_TRUE(read_number());
  }
  EXPECT_EQ(device_->writes(), 0u);
  EXPECT_EQ(output(), "prompt prompt prompt ");
  EXPECT_EQ(device_->writes(), 1u);
}

TEST_F(ConsoleTest, PromptIsVisibleBeforeAReadWaits) {
  bind("1\n", 1);
  device_->wait_for_every_read();
  write_text("first ");
  ASSERT_EQ(read_number(), 1);
  EXPECT_EQ(device_->output(), "first ");
}

// The prompt repeated after a line without a number is the last text exactly as written: whatever
// became of the caller's text since, whether or not the output was handed on in between, however
// long it is, and without the number written after it.
TEST_F(ConsoleTest, RepeatedPromptIsTheLastTextAsWritten) {
  for (const bool waits : {false, true}) {
    for (const std::size_t length : {std::size_t{10}, std::size_t{100'000}}) {
      SCOPED_TRACE(std::string(waits ? "flushed" : "held") + ", length " + std::to_string(length));
      bind("x\n7\n");
      if (waits) device_->wait_for_every_read();
      std::string prompt = "Enter " + std::string(length, 'p');
      write_text(prompt);
      const std::string written = std::exchange(prompt, std::string(length + 6, '?'));
      write_number(42);
      EXPECT_EQ(read_number(), 7);
      std::string expected = written;
      expected += "42";
      expected += written;
      EXPECT_EQ(output(), expected);
    }
  }
}

// At a terminal the next line comes only once the user has seen the prompt again, so the
// prompt must be written before the read looks past the dropped line.
TEST_F(ConsoleTest, PromptIsWrittenAgainBeforeTheNextLineIsAwaited) {
  bind("abc\n70.5\n\n80\nx\n");
  device_->type_by_lines();
  write_text("A");
  EXPECT_EQ(read_number(), 70);
  write_text("B");
  // ".5" holds no number: the line goes and B shows again before the empty line is read.
  EXPECT_EQ(read_number(), 80);
  write_text("C");
  EXPECT_EQ(read_number(), std::nullopt);
  EXPECT_EQ(device_->shown_at_reads(),
            (std::vector<std::string>{"A", "AA", "AABB", "AABB", "AABBC", "AABBCC"}));
  EXPECT_EQ(output(), "AABBCC");
}

TEST_F(ConsoleTest, GoneOutputEndsTheDialogueBeforeAReadWaits) {
  bind("1\n2\n");
  device_->wait_for_every_read();
  device_->fail_writes();
  write_text("prompt ");
  // The flush before the wait fails: the read must not wait for an answer nobody can be asked for.
  EXPECT_EQ(read_number(), std::nullopt);
  EXPECT_EQ(device_->reads(), 0u);
  EXPECT_TRUE(console_output_gone());
  EXPECT_TRUE(console_input_ended());
}

TEST_F(ConsoleTest, GoneOutputEndsTheDialogueWithAnswersStillBuffered) {
  bind("1\n2\n3\nname\n");
  ASSERT_EQ(read_number(), 1);
  device_->fail_writes();
  // More than the output holds back: the flush fails while answers are buffered.
  write_text(std::string(std::size_t{70} * 1024, 'x'));
  ASSERT_TRUE(console_output_gone());
  EXPECT_EQ(read_number(), std::nullopt);
  EXPECT_EQ(read_answer(), std::nullopt);
  std::string line = "kept";
  EXPECT_FALSE(read_line(line));
  EXPECT_FALSE(read_word(line));
  EXPECT_EQ(line, "kept");
  EXPECT_FALSE(consume_line_end());
  EXPECT_TRUE(console_input_ended());
}

}  // namespace
}  // namespace admission
