// Helpers for the report's unit tests: tables from literal cells, output caught in a string.
#pragma once

#include <string>
#include <vector>

#include "report/output.h"
#include "report/report_table.h"

namespace admission::report::testing {

// A table over literal rows; the rows must outlive it.
inline Table literal_table(std::span<const Column> columns,
                           const std::vector<std::vector<std::string>>& rows) {
  return {columns, rows.size(),
          [&rows](std::size_t row, std::vector<std::string>& cells) { cells = rows[row]; }};
}

struct CaughtOutput {
  std::string bytes;
  Output out{[this](std::string_view piece) {
    bytes.append(piece);
    return true;
  }};
  const std::string& finish() {
    out.flush();
    return bytes;
  }
};

}  // namespace admission::report::testing
