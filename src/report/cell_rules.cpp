// The text rules of a cell: what a terminal is shown, and a CSV field's quoting.
#include "report/cell_rules.h"

#include <cstdint>

namespace admission::report {
namespace {

struct Unit {
  std::size_t length;  // bytes taken from the input
  bool shown;          // kept as it is, rather than escaped byte by byte
};

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool is_control(std::uint32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || (point >= 0x2028 && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

// The next code point of well-formed UTF-8 (no overlong forms, surrogates or points past
// U+10FFFF) and whether it may be shown; a lone byte, not shown, where the input is not well formed.
Unit next_unit(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, !is_control(lead)};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  if (at + length > s.size() || byte(1) < low || byte(1) > high) return {1, false};
  std::uint32_t point = lead & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    if (!is_continuation(byte(k))) return {1, false};
    point = (point << 6) | (byte(k) & 0x3Fu);
  }
  return {length, !is_control(point)};
}

// Calls shown(text) for each piece kept as it is and escaped(byte) for each byte to escape.
template <class Shown, class Escaped>
void walk(std::string_view bytes, Shown shown, Escaped escaped) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Unit unit = next_unit(bytes, at);
    if (unit.shown && bytes[at] != '\\') {
      shown(bytes.substr(at, unit.length));
    } else {
      for (std::size_t k = 0; k < unit.length; ++k) escaped(static_cast<unsigned char>(bytes[at + k]));
    }
    at += unit.length;
  }
}

bool plain_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
}

}  // namespace

void append_displayed(std::string& out, std::string_view bytes) {
  if (plain_ascii(bytes)) {
    out.append(bytes);
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  walk(
      bytes, [&](std::string_view text) { out.append(text); },
      [&](unsigned char c) {
        if (c == '\\') {
          out += "\\\\";
          return;
        }
        const char escape[] = {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
        out.append(escape, sizeof escape);
      });
}

std::size_t displayed_width(std::string_view bytes) {
  if (plain_ascii(bytes)) return bytes.size();
  std::size_t width = 0;
  walk(
      bytes, [&](std::string_view) { ++width; }, [&](unsigned char c) { width += c == '\\' ? 2 : 4; });
  return width;
}

TextFault text_fault(std::string_view bytes) {
  // Printable ASCII, the usual case, in one pass without branches.
  unsigned outside = 0;
  for (const char c : bytes) outside |= static_cast<unsigned>(static_cast<unsigned char>(c) - 0x20u >= 0x5Fu);
  if (outside == 0) return TextFault::None;
  for (std::size_t at = 0; at < bytes.size();) {
    const Unit unit = next_unit(bytes, at);
    if (!unit.shown) {
      // A lone byte that is not shown is a control character when it is ASCII, and otherwise no
      // well-formed UTF-8; a longer unit not shown is a control character (C1, a bidi override).
      const bool ascii = static_cast<unsigned char>(bytes[at]) < 0x80;
      return unit.length > 1 || ascii ? TextFault::ControlCharacter : TextFault::NotUtf8;
    }
    at += unit.length;
  }
  return TextFault::None;
}

void append_csv_field(std::string& out, std::string_view field) {
  const std::size_t start = out.size();
  out.resize(start + 2 * field.size() + 4);
  out.resize(static_cast<std::size_t>(put_field(out.data() + start, field, false) - out.data()));
}

}  // namespace admission::report
