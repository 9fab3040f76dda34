// The rules for the text of a cell, which admission-report writes and admission-import reads back:
// what a terminal may be shown as it is, how a spreadsheet's formula is kept off, and how a CSV
// field is quoted. Both programs link this unit; the import links nothing else of the report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace admission::report {

// Appends bytes as a terminal may show them: printable UTF-8 as it is; control characters
// (C0, DEL, C1, line separators and bidirectional overrides) and bytes that are not valid UTF-8
// as "\xHH" for each byte; a backslash as "\\", so that an escape can never be mistaken for text.
void append_displayed(std::string& out, std::string_view bytes);
// The columns that append_displayed's text takes: one per code point.
std::size_t displayed_width(std::string_view bytes);

// What would keep bytes from reaching a terminal as they are: the first control character
// (as append_displayed counts them) or the first byte that is not well-formed UTF-8.
enum class TextFault { None, ControlCharacter, NotUtf8 };
TextFault text_fault(std::string_view bytes);

// Whether a text cell must be guarded: a spreadsheet takes a cell that begins with "=", "+", "-",
// "@", a tab or a CR for a formula, so the report puts a "'" before such a text cell, which a
// spreadsheet shows as text, and the import takes it off again. A check of its first byte alone.
inline bool starts_like_a_formula(std::string_view field) {
  if (field.empty()) return false;
  const char first = field.front();
  return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

// A loop over the bytes: find_first_of searches the set once per byte, a third of a report's time.
inline bool needs_quotes(std::string_view field) {
  return std::any_of(field.begin(), field.end(),
                     [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

// Writes one field at `at`, which has room for twice its bytes and four more, guarded when
// `guard` and the field starts like a formula; returns where it ends.
inline char* put_field(char* at, std::string_view field, bool guard) {
  guard = guard && starts_like_a_formula(field);
  if (!needs_quotes(field)) {
    if (guard) *at++ = '\'';
    std::memcpy(at, field.data(), field.size());
    return at + field.size();
  }
  *at++ = '"';
  if (guard) *at++ = '\'';  // the guard's "'" is no quote: it is never doubled
  for (const char c : field) {
    if (c == '"') *at++ = '"';
    *at++ = c;
  }
  *at++ = '"';
  return at;
}

// Appends one field: as it is, or in double quotes with its quotes doubled when it holds a comma,
// a quote, a CR or an LF. Every other byte, printable or not, is kept as it is.
void append_csv_field(std::string& out, std::string_view field);

}  // namespace admission::report
