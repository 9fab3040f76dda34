// Tables as aligned text for a terminal or a printed page, with names made safe to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/output.h"
#include "report/report_table.h"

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

// The header row of the columns' labels, then every row, each column as wide as its widest cell,
// two spaces apart, numbers right-aligned; no line ends in spaces. Stops once the output fails.
void write_text_table(const Table& table, Output& out);

}  // namespace admission::report
