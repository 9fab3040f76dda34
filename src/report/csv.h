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

// How text cells go out. A spreadsheet takes a cell that begins with "=", "+", "-", "@", a tab or
// a CR for a formula, so Guarded puts a "'" before such a text cell, which a spreadsheet shows as
// text; numeric cells (marks may be negative) are never touched. Raw keeps every cell's bytes.
enum class CsvText { Guarded, Raw };

// Whether a text cell must be guarded: a check of its first byte alone.
inline bool starts_like_a_formula(std::string_view field) {
  if (field.empty()) return false;
  const char first = field.front();
  return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

// The header row of the columns' keys, then every row; stops early once the output fails.
void write_csv(const Table& table, Output& out, CsvText text = CsvText::Guarded);

// The same bytes as write_csv(applicant_table(list), out, text), each row formatted straight into
// the output: ten million rows must cost less than sorting them does.
void write_applicant_csv(const ApplicantList& list, Output& out, CsvText text = CsvText::Guarded);

}  // namespace admission::report
