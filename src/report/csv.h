// Tables as CSV (RFC 4180): a header row, CRLF line ends, and fields quoted only when they must be.
#pragma once

#include <string>
#include <string_view>

#include "report/cell_rules.h"
#include "report/output.h"
#include "report/report_table.h"

namespace admission::report {

// How text cells go out. A spreadsheet takes a cell that begins with "=", "+", "-", "@", a tab or
// a CR for a formula, so Guarded puts a "'" before such a text cell, which a spreadsheet shows as
// text; numeric cells (marks may be negative) are never touched. Raw keeps every cell's bytes.
enum class CsvText { Guarded, Raw };

// The header row of the columns' keys, then every row; stops early once the output fails.
void write_csv(const Table& table, Output& out, CsvText text = CsvText::Guarded);

// The same bytes as write_csv(applicant_table(list), out, text), each row formatted straight into
// the output: ten million rows must cost less than sorting them does.
void write_applicant_csv(const ApplicantList& list, Output& out, CsvText text = CsvText::Guarded);

}  // namespace admission::report
