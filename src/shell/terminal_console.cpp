// The console device of the programs: standard input and output. When standard input is a
// terminal, each line is typed into the line editor, and the terminal is given back as it was
// found whenever the program stops, is stopped or is killed by a signal it can catch.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "records/file_access.h"
#include "records/signals.h"
#include "shell/admin_settings.h"
#include "shell/console.h"
#include "shell/line_editor.h"
#include "shell/session.h"

namespace admission {
namespace {

// An escape with nothing after it for this long was the Escape key on its own, not the start of
// the sequence of an arrow or another key, whose bytes come together.
constexpr int lone_escape_milliseconds = 50;
// Only so much of the screen's last line is kept: enough for any prompt.
constexpr std::size_t longest_kept_screen_line = 4096;
constexpr std::size_t typed_chunk = 4096;

TerminalState& terminal() { return session().terminal; }

// The handlers give the terminal back (see signals.h); restore_terminal also runs at exit.
void take_terminal_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  admission::catch_terminal_signals(restore_terminal, &terminal().continued);
  std::atexit(restore_terminal);
}

// The settings for editing: each key comes to the program as it is typed, and the program shows
// it. The signal keys (Ctrl-C, Ctrl-Z, Ctrl-\) still signal, and the output is as before.
termios editing_settings(const termios& saved) {
  termios editing = saved;
  editing.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  editing.c_cc[VMIN] = 1;
  editing.c_cc[VTIME] = 0;
  return editing;
}

// Started in the background, the program is stopped here until it is brought to the foreground;
// the call then returns EINTR and is made again.
bool set_terminal(const termios& settings) {
  terminal().changed = 1;
  while (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A typed line may be a password: its bytes are overwritten before its memory is reused.
// A typed line may be a password: its bytes, and those an edit left past its end, are overwritten.
void wipe_line(std::string& line) { wipe(line); }

EditingKeys editing_keys(const termios& saved) {
  auto key = [&](int index) {
    cc_t c = saved.c_cc[index];
    return c == _POSIX_VDISABLE ? '\0' : static_cast<char>(c);
  };
  EditingKeys keys;
  keys.erase = key(VERASE);
  keys.kill = key(VKILL);
  keys.word_erase = key(VWERASE);
  keys.end_of_file = key(VEOF);
  return keys;
}

int screen_width() {
  winsize size{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

class TerminalDevice final : public ConsoleDevice {
 public:
  explicit TerminalDevice(int screen) : screen_(screen) {}

  std::size_t read(char* buffer, std::size_t size) override {
    if (!editing()) return read_plain(buffer, size);
    if (line_taken_ == line_.size()) {
      wipe_line(line_);
      line_taken_ = 0;
      if (!edit_line()) return 0;
    }
    std::size_t count = std::min(size, line_.size() - line_taken_);
    std::memcpy(buffer, line_.data() + line_taken_, count);
    line_taken_ += count;
    return count;
  }

  // While editing, a read is ready only with an edited line still to hand over: any other read
  // shows what is typed, and the prompt must be on the screen before that.
  bool input_ready() override {
    if (editing()) return line_taken_ < line_.size();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
  }

  bool write(std::string_view text) override {
    // Stopped and continued since the last read: the terminal is taken again, and what follows
    // is new on the screen, so nothing needs drawing again.
    if (terminal().continued && mode_ == Mode::Editing) take_terminal_again();
    note_screen_line(text);
    return !write_all(screen_, text);
  }

  void set_echo(bool on) override { echo_ = on; }

 private:
  enum class Mode { Unknown, Plain, Editing };

  static std::size_t read_plain(char* buffer, std::size_t size) {
    for (;;) {
      ssize_t got = ::read(STDIN_FILENO, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;  // an unreadable input ends the dialogue like its end
    }
  }

  // Whether lines are edited here; decided at the first look, when the terminal is taken.
  bool editing() {
    if (mode_ == Mode::Unknown) mode_ = take_terminal() ? Mode::Editing : Mode::Plain;
    return mode_ == Mode::Editing;
  }

  bool take_terminal() {
    TerminalState& state = terminal();
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &state.saved) != 0) return false;
    take_terminal_signals();
    if (!set_terminal(editing_settings(state.saved))) {
      restore_terminal();
      return false;
    }
    editor_ = LineEditor(editing_keys(state.saved));
    echo_fd_ = isatty(screen_) == 1 ? screen_ : STDIN_FILENO;
    // Started in the background, the program was stopped until now, before it showed a prompt.
    state.continued = 0;
    return true;
  }

  void take_terminal_again() {
    terminal().continued = 0;
    set_terminal(editing_settings(terminal().saved));
  }

  // Keeps the text after the last line end written, which is the prompt a read waits behind.
  void note_screen_line(std::string_view text) {
    std::size_t end = text.find_last_of("\r\n");
    if (end == std::string_view::npos) {
      screen_line_.append(text);
    } else {
      screen_line_.assign(text.substr(end + 1));
    }
    if (screen_line_.size() > longest_kept_screen_line) {
      screen_line_.erase(0, screen_line_.size() - longest_kept_screen_line);
    }
  }

  void show(const std::string& bytes) const {
    if (!bytes.empty()) static_cast<void>(write_all(echo_fd_, bytes));
  }

  // Edits one line into line_, with its line end; false at the end of the input.
  bool edit_line() {
    editor_.start(screen_column(screen_line_), screen_width(), echo_);
    for (;;) {
      while (typed_taken_ < typed_.size()) {
        LineEditor::Outcome outcome = editor_.take(typed_[typed_taken_++]);
        if (outcome == LineEditor::Outcome::EndOfInput) return false;
        if (outcome == LineEditor::Outcome::LineDone) {
          show(editor_.redraw());
          if (echo_) screen_line_.clear();
          hand_over_line('\n');
          return true;
        }
      }
      editor_.set_width(screen_width());
      show(editor_.redraw());
      if (editor_.awaits_escape_sequence() && !typed_within(lone_escape_milliseconds)) {
        editor_.end_lone_escape();
        continue;
      }
      if (!read_typed()) {
        // The terminal has gone: what was typed of the line is the last of the input.
        hand_over_line(std::nullopt);
        return !line_.empty();
      }
    }
  }

  void hand_over_line(std::optional<char> line_end) {
    line_.reserve(longest_kept_screen_line);
    line_.assign(editor_.line());
    if (line_end) line_.push_back(*line_end);
    editor_.wipe();
  }

  bool typed_within(int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, milliseconds) > 0;
  }

  bool read_typed() {
    typed_.resize(typed_chunk);
    typed_taken_ = 0;
    for (;;) {
      if (terminal().continued) continue_editing();
      ssize_t got = ::read(STDIN_FILENO, typed_.data(), typed_.size());
      if (got > 0) {
        typed_.resize(static_cast<std::size_t>(got));
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      typed_.clear();
      return false;
    }
  }

  // Back from a stop: the terminal is taken again, and the prompt and what was typed of the
  // line are written anew, since the shell has written its own lines meanwhile. A password typed
  // in part is begun afresh: nothing on the screen would tell what of it is kept.
  void continue_editing() {
    take_terminal_again();
    if (echo_fd_ == screen_) show(screen_line_);
    int column = echo_fd_ == screen_ ? screen_column(screen_line_) : 0;
    if (!echo_) {
      editor_.start(column, screen_width(), false);
      return;
    }
    editor_.set_width(screen_width());
    editor_.forget_screen(column);
    show(editor_.redraw());
  }

  int screen_;
  int echo_fd_ = STDIN_FILENO;
  Mode mode_ = Mode::Unknown;
  bool echo_ = true;
  LineEditor editor_;
  std::string screen_line_;
  std::string typed_;
  std::size_t typed_taken_ = 0;
  std::string line_;  // the edited line being handed over to the console
  std::size_t line_taken_ = 0;
};

}  // namespace

// Safe in a signal handler: it only calls tcsetattr.
void restore_terminal() {
  TerminalState& state = terminal();
  if (state.changed) {
    tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    state.changed = 0;
  }
}

ConsoleDevice& terminal_device(Screen screen) {
  static TerminalDevice on_output(STDOUT_FILENO);
  static TerminalDevice on_errors(STDERR_FILENO);
  return screen == Screen::StandardError ? on_errors : on_output;
}

}  // namespace admission
