// The console operations over the bound device. Output is held in memory until a read would have
// to wait for the user, so a script piped in whole costs a handful of writes, not one per prompt.
#include "shell/console.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

#include "shell/session.h"

namespace admission {
namespace {

constexpr std::size_t input_chunk = std::size_t{64} * 1024;
constexpr std::size_t output_limit = std::size_t{64} * 1024;
constexpr int end_of_input = -1;
// Words and lines are taken whole, but no more of them is kept than any use of them needs, so that
// a runaway input without a line end cannot fill the memory.
constexpr std::size_t longest_kept_text = std::size_t{64} * 1024;

ConsoleState& console() { return detail::session_console; }

ConsoleDevice& device() {
  ConsoleState& con = console();
  return con.device != nullptr ? *con.device : terminal_device();
}

bool is_white_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool refill() {
  ConsoleState& con = console();
  if (con.input_exhausted || con.output_gone) return false;
  if (!device().input_ready()) flush_console();
  // The prompt just flushed cannot be seen: waiting for its answer would wait for nobody.
  if (con.output_gone) return false;
  con.input.resize(input_chunk);
  std::size_t got = device().read(con.input.data(), con.input.size());
  con.input.resize(got);
  con.position = 0;
  if (got == 0) con.input_exhausted = true;
  return got != 0;
}

int peek() {
  ConsoleState& con = console();
  // Once the output is gone the dialogue is over, like at the end of the input, even while typed
  // answers are still buffered.
  if (con.output_gone) return end_of_input;
  if (con.position == con.input.size() && !refill()) return end_of_input;
  return static_cast<unsigned char>(con.input[con.position]);
}

int take() {
  int c = peek();
  if (c != end_of_input) ++console().position;
  return c;
}

// Marks the dialogue as over and returns false, for the read that met the end of the input.
bool fail_at_end() {
  console().dialogue_over = true;
  return false;
}

bool skip_white_space() {
  while (is_white_space(peek())) take();
  return peek() != end_of_input || fail_at_end();
}

// Drops what is left of the line; false when the input ended before its line end.
bool drop_rest_of_line() {
  for (int c = take(); c != end_of_input; c = take()) {
    if (c == '\n') return true;
  }
  return false;
}

// One attempt at a number; false when the line holds none (or one out of range) at this point.
bool parse_number(std::int32_t& value) {
  bool negative = false;
  if (peek() == '+' || peek() == '-') negative = take() == '-';
  std::int64_t magnitude = 0;
  bool any_digit = false;
  bool too_large = false;
  for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
    take();
    any_digit = true;
    if (!too_large) magnitude = magnitude * 10 + (c - '0');
    too_large = too_large || magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  }
  std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (!any_digit || too_large || signed_value > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

// The last text written, wherever it is kept now; valid until the next write.
std::string_view last_text() {
  const ConsoleState& con = console();
  if (con.last_text_start == std::string::npos) return con.last_text;
  return {con.output.bytes.get() + con.last_text_start, con.last_text_size};
}

// Makes room in the held output for `size` more bytes, taking the buffer at the first write.
char* room_for(std::size_t size) {
  HeldOutput& out = console().output;
  if (out.room - out.size < size) {
    const std::size_t room = std::max(2 * output_limit, out.size + size);
    auto bytes = std::make_unique_for_overwrite<char[]>(room);
    if (out.size != 0) std::memcpy(bytes.get(), out.bytes.get(), out.size);
    out.bytes = std::move(bytes);
    out.room = room;
  }
  out.fast_limit = output_limit;
  return out.bytes.get() + out.size;
}

// Appends to the held output, handing it on once it holds 64 KiB.
void hold(std::string_view text) {
  HeldOutput& out = console().output;
  if (!text.empty()) std::memcpy(room_for(text.size()), text.data(), text.size());
  out.size += text.size();
  if (out.size >= output_limit) flush_console();
}

}  // namespace

void detail::write_text_slowly(std::string_view text) {
  ConsoleState& con = console();
  if (con.output_gone) {
    con.last_text.assign(text);
    con.last_text_start = std::string::npos;
    return;
  }
  con.last_text_start = con.output.size;
  con.last_text_size = text.size();
  hold(text);
}

void detail::write_number_slowly(std::int32_t value) {
  if (console().output_gone) return;
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  hold({digits, static_cast<std::size_t>(result.ptr - digits)});
}

void clear_screen() {
  if (!console().output_gone) hold("\x1b[H\x1b[2J");
}

void flush_console() {
  ConsoleState& con = console();
  if (con.before_output != nullptr) con.before_output(con.before_output_context);
  HeldOutput& out = con.output;
  if (out.size == 0 || con.output_gone) return;
  if (con.last_text_start != std::string::npos) {
    con.last_text.assign(last_text());
    con.last_text_start = std::string::npos;
  }
  const std::size_t handed = con.hand_on_limit == nullptr
                                 ? out.size
                                 : std::min(out.size, con.hand_on_limit(con.hand_on_limit_context));
  if (handed == 0) return;
  if (!device().write({out.bytes.get(), handed})) {
    con.output_gone = true;
    con.dialogue_over = true;
    out.fast_limit = 0;
    out.size = 0;
    return;
  }
  std::memmove(out.bytes.get(), out.bytes.get() + handed, out.size - handed);
  out.size -= handed;
}

std::size_t held_output_size() { return console().output.size; }

HandOnOnlyBefore::HandOnOnlyBefore(std::size_t (*mark)(const void*), const void* context) {
  console().hand_on_limit = mark;
  console().hand_on_limit_context = context;
}

HandOnOnlyBefore::~HandOnOnlyBefore() {
  console().hand_on_limit = nullptr;
  console().hand_on_limit_context = nullptr;
}

std::optional<std::int32_t> read_number() {
  for (;;) {
    if (!skip_white_space()) return std::nullopt;
    std::int32_t value = 0;
    if (parse_number(value)) return value;
    // Nothing may look past the dropped line before its prompt is shown again: at a terminal
    // that look would wait for the next line while the user waits for the prompt.
    if (!drop_rest_of_line()) {
      fail_at_end();
      return std::nullopt;
    }
    const std::string prompt(last_text());
    write_text(prompt);
  }
}

std::optional<char> read_answer() {
  if (!skip_white_space()) return std::nullopt;
  return static_cast<char>(take());
}

bool read_word(std::string& word) {
  if (!skip_white_space()) return false;
  word.clear();
  for (int c = peek(); c != end_of_input && c != '\0' && !is_white_space(c); c = peek()) {
    take();
    if (word.size() < longest_kept_text) word.push_back(static_cast<char>(c));
  }
  return true;
}

bool read_line(std::string& line) {
  if (peek() == end_of_input) return fail_at_end();
  line.clear();
  bool cut = false;
  int c = take();
  for (; c != end_of_input && c != '\n'; c = take()) {
    if (line.size() < longest_kept_text) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
  }
  // A line made on Windows ends in CR LF; the CR is part of the line end, not of the text.
  if (c == '\n' && !cut && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool consume_line_end() {
  int first = take();
  if (first == end_of_input) return fail_at_end();
  if (first == '\n') return true;
  int second = peek();
  if (second == '\n') take();
  // A second stray character stays for the next read; the callers go on all the same.
  return second == '\n' || second == end_of_input;
}

bool console_input_ended() { return console().dialogue_over; }

bool console_output_gone() { return console().output_gone; }

BeforeOutput::BeforeOutput(void (*hook)(void*), void* context) {
  console().before_output = hook;
  console().before_output_context = context;
}

BeforeOutput::~BeforeOutput() {
  console().before_output = nullptr;
  console().before_output_context = nullptr;
}

EchoOff::EchoOff() { device().set_echo(false); }

EchoOff::~EchoOff() { device().set_echo(true); }

}  // namespace admission
