// The line editor of the terminal: turns the keys typed for one line into the line they make and
// into the bytes that show it. It reads and writes nothing itself, so it is tested without one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace admission {

// The editing characters of the terminal's settings; each also has its usual value.
struct EditingKeys {
  char erase = '\x7f';
  char kill = '\x15';
  char word_erase = '\x17';
  char end_of_file = '\x04';
};

// The column at which writing text from the first column leaves the cursor, tabs every eight
// columns and escape sequences taking none. The screen's width is not taken into account.
int screen_column(std::string_view text);

class LineEditor {
 public:
  enum class Outcome { Editing, LineDone, EndOfInput };

  explicit LineEditor(EditingKeys keys = {}) : keys_(keys) {}

  // Starts an empty line with the cursor in `column` of a screen `width` columns wide. With echo
  // false nothing typed is shown, not even the line end, as a terminal with its echo off does.
  void start(int column, int width, bool echo);
  // Takes one typed byte. Escape sequences of keys are taken whole; those of no editing key are
  // dropped, so a line never holds one.
  Outcome take(char byte);
  // Whether the last byte taken was an escape that may start a key's sequence.
  bool awaits_escape_sequence() const { return state_ == State::Escape; }
  // The escape key was pressed alone: it means nothing.
  void end_lone_escape() { state_ = State::Normal; }
  // The screen's width now; the next redraw lays the line out for it.
  void set_width(int width) { width_ = width > 0 ? width : 80; }
  // The bytes that bring the screen from what it shows to the line as it now is. Once the line
  // is done they also put the cursor behind it and end the screen line.
  std::string redraw();
  // The screen was lost (the program was stopped and continued) and the prompt has been written
  // again on a fresh line, leaving the cursor in `column`: the next redraw shows the whole line.
  void forget_screen(int column);
  const std::string& line() const { return line_; }
  // Overwrites the line, which may have been a password, and empties it.
  void wipe();

 private:
  enum class State { Normal, Escape, ControlSequence, SingleShift, String, StringEscape };

  Outcome take_normal(char byte);
  bool take_in_sequence(char byte);
  bool take_escape(char byte);
  bool take_control_sequence(char byte);
  bool take_single_shift(char byte);
  void insert(char byte);
  void move_left();
  void move_right();
  void move_word_left();
  void move_word_right();
  void erase_left();
  void erase_right();
  void erase_word_left();
  int first_column(int column) const;
  int offset_of(std::size_t bytes) const;
  void move_cursor(std::string& out, int offset);
  void write_line_part(std::string& out, std::size_t from);

  EditingKeys keys_;
  State state_ = State::Normal;
  std::string parameters_;  // of the control sequence being read
  bool after_carriage_return_ = false;

  std::string line_;
  std::size_t cursor_ = 0;  // a byte index into line_, never inside a UTF-8 sequence
  bool echo_ = true;
  bool done_ = false;
  int width_ = 80;
  // Where the line begins: its column on the cursor's row, or the width itself when the prompt
  // filled that row and the line begins on the next.
  int start_ = 0;

  // What the screen shows: the line as last drawn, and the cursor as an offset from the start
  // of the first row (row * width + column).
  std::string shown_;
  int shown_cursor_ = 0;
  bool drawn_ = false;  // anything written since the line began
};

}  // namespace admission
