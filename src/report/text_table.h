// Tables as aligned text for a terminal or a printed page, with names made safe to show (see
// cell_rules.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/cell_rules.h"
#include "report/output.h"
#include "report/report_table.h"

namespace admission::report {

// The header row of the columns' labels, then every row, each column as wide as its widest cell,
// two spaces apart, numbers right-aligned; no line ends in spaces. Stops once the output fails.
void write_text_table(const Table& table, Output& out);

}  // namespace admission::report
