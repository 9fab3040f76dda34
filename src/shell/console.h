// The console: every prompt, message and answer of the program goes through these operations.
// They work on one bound device, the terminal in the program and memory in the tests.
//
// This is the layer everything else stands on. The dialogues of the shell, the records and the
// selection write and read only through it, never through standard input and output themselves,
// so each of them can be run against input held in memory (memory_console.h) and checked byte for
// byte. Its state belongs to the session (session.h), which starts every run afresh.
#pragma once

#include <cstddef>
#include <cstdint>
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

// What the console holds between reads and writes; kept in the session.
struct ConsoleState {
  ConsoleDevice* device = nullptr;  // null until bound: the terminal
  std::string input;
  std::size_t position = 0;
  bool input_exhausted = false;
  bool dialogue_over = false;
  bool output_gone = false;
  std::string output;
  // The last text written, which a read repeats as its prompt after a line that held no number.
  std::string last_text;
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

void write_text(std::string_view text);
void write_number(std::int32_t value);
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
