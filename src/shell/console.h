// The console: every prompt, message and answer of the program goes through these operations.
// They work on one bound device, the terminal in the program and memory in the tests.
//
// This is the layer everything else stands on. The dialogues of the shell, the records and the
// selection write and read only through it, never through standard input and output themselves,
// so each of them can be run against input held in memory (memory_console.h) and checked byte for
// byte. Its state belongs to the session (session.h), which starts every run afresh.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace admission {

// Where console bytes come from and go to.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Fills buffer with up to size bytes, waiting for them if need be; 0 means the input has ended.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // Whether read would return at once rather than wait for the user.
  virtual bool input_ready() = 0;
  // Writes all of text; false once the output is gone (closed pipe, terminal hung up).
  virtual bool write(std::string_view text) = 0;
  // Turns the echo of typed characters off or on again; a no-op where nothing echoes.
  virtual void set_echo(bool on) { static_cast<void>(on); }
};

// Output held until it is handed on to the device, in one buffer taken at the first write, so that
// writing a prompt is a copy of a length the compiler knows.
struct HeldOutput {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::size_t room = 0;
  // Writes that keep `size` below this go straight into the buffer; any other takes the slow way,
  // which hands the buffer on once it holds 64 KiB. 0 before the first write and once output is gone.
  std::size_t fast_limit = 0;
};

// What the console holds between reads and writes; kept in the session.
struct ConsoleState {
  ConsoleDevice* device = nullptr;  // null until bound: the terminal
  std::string input;
  std::size_t position = 0;
  bool input_exhausted = false;
  bool dialogue_over = false;
  bool output_gone = false;
  HeldOutput output;
  // The last text written, which a read repeats as its prompt after a line that held no number.
  // While it is still in `output` it is only marked there, by its start and size; it is copied
  // into `last_text` when `output` is handed on, and `last_text_start` is then npos.
  std::string last_text;
  std::size_t last_text_start = std::string::npos;
  std::size_t last_text_size = 0;
  // Called before held output is handed on to the device and before a read that may wait: what a
  // dialogue holds back (applicants not yet stored) is written first, so that nothing shown or
  // waited on tells of work not yet on file. Set by BeforeOutput.
  void (*before_output)(void* context) = nullptr;
  void* before_output_context = nullptr;
  // When set, output held at or past the offset it gives stays held when the rest is handed on;
  // set by HandOnOnlyBefore.
  std::size_t (*hand_on_limit)(const void* context) = nullptr;
  const void* hand_on_limit_context = nullptr;
};

// While one lives, `hook(context)` is called before the console hands output on to the device or
// reads what may make it wait; one at a time.
class BeforeOutput {
 public:
  BeforeOutput(void (*hook)(void* context), void* context);
  ~BeforeOutput();
  BeforeOutput(const BeforeOutput&) = delete;
  BeforeOutput& operator=(const BeforeOutput&) = delete;
};

// How much output is held, not yet handed on to the device: a mark for HandOnOnlyBefore.
std::size_t held_output_size();

// While one lives, a flush hands on only the output held before the mark that `mark(context)`
// gives at that moment, and keeps the rest, so that a failure found late (of an applicant stored
// after more was written) is told right after the screen it is about.
class HandOnOnlyBefore {
 public:
  HandOnOnlyBefore(std::size_t (*mark)(const void* context), const void* context);
  ~HandOnOnlyBefore();
  HandOnOnlyBefore(const HandOnOnlyBefore&) = delete;
  HandOnOnlyBefore& operator=(const HandOnOnlyBefore&) = delete;
};

// Where the terminal device writes: the prompts and texts of the dialogue, and at a terminal the
// typed lines as they are edited.
enum class Screen { StandardOutput, StandardError };

// Standard input and the screen. When standard input is a terminal, lines are edited as they are
// typed (the arrows, Home, End, Delete and Backspace within the line), no escape sequence of a
// key reaches the input, Ctrl-D on an empty line ends the input, and the echo is turned off for
// passwords. Anything else is read as it comes, byte for byte.
ConsoleDevice& terminal_device(Screen screen = Screen::StandardOutput);
// Gives the terminal back as it was found; for every way out of the program.
void restore_terminal();

namespace detail {
// The console of the running session (session.h), for the writes below.
extern ConsoleState& session_console;
// Where write_text and write_number go when the held output has no fast room for them.
void write_text_slowly(std::string_view text);
void write_number_slowly(std::int32_t value);
}  // namespace detail

// Writes and number writes are inline: a card is a dozen of them, and the register listing shows a
// card for every applicant.
inline void write_text(std::string_view text) {
  ConsoleState& con = detail::session_console;
  HeldOutput& out = con.output;
  if (out.size + text.size() < out.fast_limit) {
    // Kept for a repeated prompt only where it is anyway, in the output: no copy.
    con.last_text_start = out.size;
    con.last_text_size = text.size();
    if (!text.empty()) std::memcpy(out.bytes.get() + out.size, text.data(), text.size());
    out.size += text.size();
    return;
  }
  detail::write_text_slowly(text);
}

inline void write_number(std::int32_t value) {
  constexpr std::size_t longest = 11;  // "-2147483648"
  HeldOutput& out = detail::session_console.output;
  if (out.size + longest < out.fast_limit) {
    char* const at = out.bytes.get() + out.size;
    out.size += static_cast<std::size_t>(std::to_chars(at, at + longest, value).ptr - at);
    return;
  }
  detail::write_number_slowly(value);
}
// Erases the console window and puts the cursor in its top-left corner.
void clear_screen();
// Makes everything written so far visible. Reads do this themselves before they wait.
void flush_console();

// Skips white space, then an optional sign and decimal digits. A line that holds no number is
// dropped, its prompt written again at once and the read starts over; when the input ends inside
// that line, nothing more is written. Empty only at the end of the input.
std::optional<std::int32_t> read_number();
// Skips white space and takes the next character, whatever it is.
std::optional<char> read_answer();
// Skips white space and takes the characters up to the next white space, NUL or end of input.
// Only the first 64 KiB of a word are kept. On failure word is left as it was.
bool read_word(std::string& word);
// Takes the characters up to the next line end, which is taken and dropped, with one carriage
// return before it. Skips nothing first. Only the first 64 KiB of a line are kept. On failure
// line is left as it was.
bool read_line(std::string& line);
// Takes the line end that the last read left, and at most one character in front of it.
bool consume_line_end();

// True once a read has failed because the input ended or the output is gone: the dialogue is over.
bool console_input_ended();
// True once a write to the console has failed.
bool console_output_gone();

// Turns the echo off for its lifetime, for typing a password.
class EchoOff {
 public:
  EchoOff();
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace admission
