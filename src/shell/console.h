// The console: every prompt, message and answer of the program goes through these operations.
// They work on one bound device, the terminal in the program and memory in the tests.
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

// Binds the console to device and starts with empty buffers. The program starts bound to the terminal.
void bind_console(ConsoleDevice& device);
ConsoleDevice& terminal_device();

void write_text(std::string_view text);
void write_number(std::int32_t value);
// Erases the console window and puts the cursor in its top-left corner.
void clear_screen();
// Makes everything written so far visible. Reads do this themselves before they wait.
void flush_console();

// Skips white space, then an optional sign and decimal digits. A line that holds no number is
// dropped, its prompt written again and the read starts over. Empty only at the end of the input.
std::optional<std::int32_t> read_number();
// Skips white space and takes the next character, whatever it is.
std::optional<char> read_answer();
// Skips white space and takes the characters up to the next white space, NUL or end of input.
// Only the first 64 KiB of a word are kept. On failure word is left as it was.
bool read_word(std::string& word);
// Takes the characters up to the next line end, which is taken and dropped. Skips nothing first.
// Only the first 64 KiB of a line are kept. On failure line is left as it was.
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
