// Aligned text tables and the escaping of bytes that must not reach a terminal raw.
#include "report/text_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace admission::report {
namespace {

constexpr std::string_view column_gap = "  ";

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

void append_padding(std::string& out, std::size_t count) { out.append(count, ' '); }

void append_row(std::string& out, const Table& table, const std::vector<std::string>& cells,
                const std::vector<std::size_t>& widths) {
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) out += column_gap;
    const std::size_t padding = widths[k] - displayed_width(cells[k]);
    if (table.columns[k].numeric) append_padding(out, padding);
    append_displayed(out, cells[k]);
    // Padding after the last column would only leave trailing spaces.
    if (!table.columns[k].numeric && k + 1 < cells.size()) append_padding(out, padding);
  }
  out += '\n';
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

void write_text_table(const Table& table, Output& out) {
  std::vector<std::string> cells;
  for (const Column& column : table.columns) cells.emplace_back(column.label);
  std::vector<std::size_t> widths(cells.size());
  const auto widen = [&] {
    for (std::size_t k = 0; k < cells.size(); ++k) widths[k] = std::max(widths[k], displayed_width(cells[k]));
  };
  widen();
  const std::vector<std::string> header = cells;
  for (std::size_t row = 0; row < table.rows; ++row) {
    table.fill(row, cells);
    widen();
  }
  append_row(out.text(), table, header, widths);
  for (std::size_t row = 0; row < table.rows && !out.failed(); ++row) {
    table.fill(row, cells);
    append_row(out.text(), table, cells, widths);
    out.spill();
  }
}

}  // namespace admission::report
