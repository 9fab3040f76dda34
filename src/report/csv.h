// Tables as CSV (RFC 4180): a header row, CRLF line ends, and fields quoted only when they must be.
#pragma once

#include <string>
#include <string_view>

#include "report/output.h"
#include "report/report_table.h"

namespace admission::report {

// Appends one field: as it is, or in double quotes with its quotes doubled when it holds a comma,
// a quote, a CR or an LF. Every other byte, printable or not, is kept as it is.
void append_csv_field(std::string& out, std::string_view field);

// The header row of the columns' keys, then every row; stops early once the output fails.
void write_csv(const Table& table, Output& out);

}  // namespace admission::report
