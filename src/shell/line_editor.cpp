// The line editor. The screen is redrawn from what it is known to show: typing at the end of the
// line writes just the new characters, as the terminal's own echo would, and any other change
// goes back to the line's start and writes it again. Rows are counted from the line's first
// row, so a line longer than the screen is wide is redrawn in place as well.
#include "shell/line_editor.h"

#include <algorithm>
#include <string>

#include "shell/admin_settings.h"

namespace admission {
namespace {

// Enough for any line the console keeps.
constexpr std::size_t longest_line = std::size_t{64} * 1024 - 1;
constexpr int tab_width = 8;

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool is_blank(char byte) { return byte == ' ' || byte == '\t'; }

bool is_control(char byte) {
  auto c = static_cast<unsigned char>(byte);
  return c < 0x20 || c == 0x7f;
}

// Whether byte is the key: its usual character, or the one the terminal's settings give, which
// counts only when it is a control character (a printable one could then never be typed).
bool is_key(char byte, char usual, char configured) {
  return byte == usual || (configured != '\0' && is_control(configured) && byte == configured);
}

int next_tab_stop(int column) { return (column / tab_width + 1) * tab_width; }

std::string cursor_motion(int count, char direction) { return "\x1b[" + std::to_string(count) + direction; }

// The numbered parameter (from 0) of a control sequence, or 0 when it is not there.
int parameter(const std::string& parameters, int index) {
  std::size_t at = 0;
  for (int i = 0; i < index; ++i) {
    at = parameters.find(';', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  int value = 0;
  for (; at < parameters.size() && parameters[at] >= '0' && parameters[at] <= '9'; ++at) {
    value = value * 10 + (parameters[at] - '0');
  }
  return value;
}

}  // namespace

int screen_column(std::string_view text) {
  enum class Part { Text, Escape, ControlSequence, String, StringEscape };
  Part part = Part::Text;
  int column = 0;
  for (char byte : text) {
    auto c = static_cast<unsigned char>(byte);
    switch (part) {
      case Part::Text:
        if (byte == '\x1b') {
          part = Part::Escape;
        } else if (byte == '\r' || byte == '\n') {
          column = 0;
        } else if (byte == '\t') {
          column = next_tab_stop(column);
        } else if (byte == '\b') {
          column = column > 0 ? column - 1 : 0;
        } else if (!is_control(byte) && !is_utf8_continuation(byte)) {
          ++column;
        }
        break;
      case Part::Escape:
        part = byte == '[' ? Part::ControlSequence
               : byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_' ? Part::String
                                                                                         : Part::Text;
        break;
      case Part::ControlSequence:
        if (c >= 0x40 && c <= 0x7e) {
          // Only the cursor's move home (as the screen is cleared) matters for a prompt.
          if (byte == 'H' || byte == 'f') column = 0;
          part = Part::Text;
        }
        break;
      case Part::String:
        if (byte == '\a') part = Part::Text;
        if (byte == '\x1b') part = Part::StringEscape;
        break;
      case Part::StringEscape: part = byte == '\\' ? Part::Text : Part::String; break;
    }
  }
  return column;
}

// A prompt that ends in the last column leaves the cursor there until the next character takes
// it to the next row; the line begins on that row all the same.
int LineEditor::first_column(int column) const { return column > 0 ? (column - 1) % width_ + 1 : 0; }

void LineEditor::wipe() {
  admission::wipe(line_);  // also what Backspace left past the end of a password
  cursor_ = 0;
}

void LineEditor::start(int column, int width, bool echo) {
  set_width(width);
  start_ = first_column(column);
  wipe();
  echo_ = echo;
  done_ = false;
  state_ = State::Normal;
  shown_.clear();
  shown_cursor_ = start_;
  drawn_ = false;
}

LineEditor::Outcome LineEditor::take(char byte) {
  bool after_carriage_return = after_carriage_return_;
  after_carriage_return_ = false;
  if (state_ == State::Normal) {
    // A terminal that sends CR LF for Enter ends one line, not two.
    if (byte == '\n' && after_carriage_return) return Outcome::Editing;
    return take_normal(byte);
  }
  // Enter ends the line even inside a sequence that lost its end.
  if (byte == '\r' || byte == '\n') state_ = State::Normal;
  if (state_ != State::Normal && take_in_sequence(byte)) return Outcome::Editing;
  state_ = State::Normal;
  return take_normal(byte);
}

bool LineEditor::take_in_sequence(char byte) {
  switch (state_) {
    case State::Escape: return take_escape(byte);
    case State::ControlSequence: return take_control_sequence(byte);
    case State::SingleShift: return take_single_shift(byte);
    case State::String:
      if (byte == '\a') state_ = State::Normal;
      if (byte == '\x1b') state_ = State::StringEscape;
      return true;
    case State::StringEscape:
      if (byte == '\\') {
        state_ = State::Normal;
        return true;
      }
      state_ = State::Escape;
      return take_escape(byte);
    case State::Normal: break;
  }
  return false;
}

LineEditor::Outcome LineEditor::take_normal(char byte) {
  if (byte == '\r' || byte == '\n') {
    after_carriage_return_ = byte == '\r';
    done_ = true;
    return Outcome::LineDone;
  }
  if (is_key(byte, '\x04', keys_.end_of_file)) {
    if (line_.empty()) return Outcome::EndOfInput;
    erase_right();
  } else if (is_key(byte, '\x7f', keys_.erase) || byte == '\b') {
    erase_left();
  } else if (is_key(byte, '\x15', keys_.kill)) {
    line_.erase(0, cursor_);
    cursor_ = 0;
  } else if (is_key(byte, '\x17', keys_.word_erase)) {
    erase_word_left();
  } else {
    switch (byte) {
      case '\x01': cursor_ = 0; break;
      case '\x05': cursor_ = line_.size(); break;
      case '\x02': move_left(); break;
      case '\x06': move_right(); break;
      case '\x0b': line_.erase(cursor_); break;
      case '\x1b': state_ = State::Escape; break;
      default:
        // Other control characters mean nothing here; a tab is kept as typed.
        if (byte == '\t' || !is_control(byte)) insert(byte);
    }
  }
  return Outcome::Editing;
}

// After an escape: the opening of a longer sequence, or a key pressed with Alt. False when the
// byte is no part of a sequence and is to be taken as typed.
bool LineEditor::take_escape(char byte) {
  switch (byte) {
    case '[':
      state_ = State::ControlSequence;
      parameters_.clear();
      return true;
    case 'O': state_ = State::SingleShift; return true;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_': state_ = State::String; return true;
    case '\x1b': return true;
    default: break;
  }
  state_ = State::Normal;
  if (byte == 'b') move_word_left();
  if (byte == 'f') move_word_right();
  if (byte == '\x7f' || byte == '\b') erase_word_left();
  // Any other printable key with Alt means nothing; a control character or the start of a
  // UTF-8 character after a lone escape is taken as typed.
  auto c = static_cast<unsigned char>(byte);
  return c == 0x7f || byte == '\b' || (c >= 0x20 && c < 0x80);
}

bool LineEditor::take_control_sequence(char byte) {
  auto c = static_cast<unsigned char>(byte);
  if (c >= 0x20 && c <= 0x3f) {
    if (parameters_.size() < 16) parameters_.push_back(byte);
    return true;
  }
  if (byte == '\x1b') {
    state_ = State::Escape;
    return true;
  }
  state_ = State::Normal;
  if (c < 0x40 || c > 0x7e) return false;
  // With Ctrl (5) or Alt (3), the arrows go by words.
  int modifier = parameter(parameters_, 1);
  bool by_word = modifier == 3 || modifier == 5;
  switch (byte) {
    case 'C': by_word ? move_word_right() : move_right(); break;
    case 'D': by_word ? move_word_left() : move_left(); break;
    case 'H': cursor_ = 0; break;
    case 'F': cursor_ = line_.size(); break;
    case '~': {
      int key = parameter(parameters_, 0);
      if (key == 1 || key == 7) cursor_ = 0;
      if (key == 4 || key == 8) cursor_ = line_.size();
      if (key == 3) erase_right();
      break;
    }
    default: break;
  }
  return true;
}

bool LineEditor::take_single_shift(char byte) {
  auto c = static_cast<unsigned char>(byte);
  if (c >= 0x20 && c <= 0x3f) return true;
  if (byte == '\x1b') {
    state_ = State::Escape;
    return true;
  }
  state_ = State::Normal;
  if (c < 0x40 || c > 0x7e) return false;
  if (byte == 'C') move_right();
  if (byte == 'D') move_left();
  if (byte == 'H') cursor_ = 0;
  if (byte == 'F') cursor_ = line_.size();
  return true;
}

void LineEditor::insert(char byte) {
  if (line_.size() >= longest_line) return;
  line_.insert(cursor_, 1, byte);
  ++cursor_;
}

void LineEditor::move_left() {
  if (cursor_ == 0) return;
  --cursor_;
  while (cursor_ > 0 && is_utf8_continuation(line_[cursor_])) --cursor_;
}

void LineEditor::move_right() {
  if (cursor_ == line_.size()) return;
  ++cursor_;
  while (cursor_ < line_.size() && is_utf8_continuation(line_[cursor_])) ++cursor_;
}

void LineEditor::move_word_left() {
  while (cursor_ > 0 && is_blank(line_[cursor_ - 1])) move_left();
  while (cursor_ > 0 && !is_blank(line_[cursor_ - 1])) move_left();
}

void LineEditor::move_word_right() {
  while (cursor_ < line_.size() && is_blank(line_[cursor_])) move_right();
  while (cursor_ < line_.size() && !is_blank(line_[cursor_])) move_right();
}

void LineEditor::erase_left() {
  std::size_t end = cursor_;
  move_left();
  line_.erase(cursor_, end - cursor_);
}

void LineEditor::erase_right() {
  std::size_t begin = cursor_;
  move_right();
  line_.erase(begin, cursor_ - begin);
  cursor_ = begin;
}

void LineEditor::erase_word_left() {
  std::size_t end = cursor_;
  move_word_left();
  line_.erase(cursor_, end - cursor_);
}

// Where the first `bytes` bytes of the line leave the cursor, as rows * width + column.
int LineEditor::offset_of(std::size_t bytes) const {
  int offset = start_;
  for (std::size_t i = 0; i < bytes; ++i) {
    if (line_[i] == '\t') {
      offset = next_tab_stop(offset);
    } else if (!is_utf8_continuation(line_[i])) {
      ++offset;
    }
  }
  return offset;
}

void LineEditor::move_cursor(std::string& out, int offset) {
  if (offset == shown_cursor_) return;
  int from_row = shown_cursor_ / width_;
  int to_row = offset / width_;
  if (from_row > to_row) out += cursor_motion(from_row - to_row, 'A');
  if (to_row > from_row) out += cursor_motion(to_row - from_row, 'B');
  out += '\r';
  if (offset % width_ > 0) out += cursor_motion(offset % width_, 'C');
  shown_cursor_ = offset;
  drawn_ = true;
}

// Writes the line from byte `from`, where the cursor stands. A line that ends on the screen's
// last column is taken to the next row at once: terminals differ in where they keep the cursor
// after writing the last column, and from the next row every later move is the same on all.
void LineEditor::write_line_part(std::string& out, std::size_t from) {
  int begin = shown_cursor_;
  out.append(line_, from);
  if (from < line_.size()) drawn_ = true;
  int end = offset_of(line_.size());
  if (end > begin && end % width_ == 0) out += "\r\n";
  shown_cursor_ = end;
}

std::string LineEditor::redraw() {
  std::string out;
  if (!echo_) return out;
  bool same_start = shown_.size() <= line_.size() && line_.compare(0, shown_.size(), shown_) == 0;
  if (shown_ == line_) {
    move_cursor(out, offset_of(cursor_));
  } else if (same_start && cursor_ == line_.size() && shown_cursor_ == offset_of(shown_.size())) {
    write_line_part(out, shown_.size());
  } else {
    move_cursor(out, start_);
    write_line_part(out, 0);
    out += "\x1b[J";
    move_cursor(out, offset_of(cursor_));
  }
  shown_ = line_;
  if (done_) {
    int end = offset_of(line_.size());
    move_cursor(out, end);
    // Behind a line that ends in the last column the cursor already stands on the next row.
    // So it does behind a prompt that filled its row once anything has been drawn after it.
    bool on_next_row = line_.empty() ? start_ == width_ && drawn_ : end % width_ == 0;
    if (!on_next_row) out += "\r\n";
  }
  return out;
}

void LineEditor::forget_screen(int column) {
  start_ = first_column(column);
  shown_.clear();
  shown_cursor_ = start_;
  drawn_ = false;
}

}  // namespace admission
