// CSV formatting of report tables.
#include "report/csv.h"

#include <algorithm>
#include <vector>

namespace admission::report {
namespace {

// A loop over the bytes: find_first_of searches the set once per byte, a third of a report's time.
bool needs_quotes(std::string_view field) {
  return std::any_of(field.begin(), field.end(),
                     [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

void append_header(std::string& out, std::span<const Column> columns) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) out += ',';
    append_csv_field(out, columns[k].key);
  }
  out += "\r\n";
}

void append_record(std::string& out, const std::vector<std::string>& cells, std::span<const Column> columns,
                   CsvText text) {
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) out += ',';
    if (text == CsvText::Guarded && !columns[k].numeric && starts_like_a_formula(cells[k])) {
      // The mark goes inside any quotes, where a spreadsheet looks for it.
      append_csv_field(out, "'" + cells[k]);
    } else {
      append_csv_field(out, cells[k]);
    }
  }
  out += "\r\n";
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out.append(field);
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void write_csv(const Table& table, Output& out, CsvText text) {
  append_header(out.text(), table.columns);
  std::vector<std::string> cells;
  for (std::size_t row = 0; row < table.rows && !out.failed(); ++row) {
    table.fill(row, cells);
    append_record(out.text(), cells, table.columns, text);
    out.spill();
  }
}

}  // namespace admission::report
