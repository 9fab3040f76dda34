// Aligned text tables.
#include "report/text_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace admission::report {
namespace {

// Writes a table in two passes, because a column's width is known only once its widest cell has
// been seen. The first pass fills every row just to widen the columns, and the second fills the
// rows again and writes them. So `fill` must give the same cells both times.
constexpr std::string_view column_gap = "  ";

void append_padding(std::string& out, std::size_t count) { out.append(count, ' '); }

void append_row(std::string& out, const Table& table, const std::vector<std::string>& cells,
                const std::vector<std::size_t>& widths) {
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) out += column_gap;
    // Unsigned, so the width must be at least that of the cell as displayed, with its escapes
    // counted.
    const std::size_t padding = widths[k] - displayed_width(cells[k]);
    if (table.columns[k].numeric) append_padding(out, padding);
    append_displayed(out, cells[k]);
    // Padding after the last column would only leave trailing spaces.
    if (!table.columns[k].numeric && k + 1 < cells.size()) append_padding(out, padding);
  }
  out += '\n';
}

}  // namespace

void write_text_table(const Table& table, Output& out) {
  std::vector<std::string> cells;
  for (const Column& column : table.columns) cells.emplace_back(column.label);
  std::vector<std::size_t> widths(cells.size());
  const auto widen = [&] {
    for (std::size_t k = 0; k < cells.size(); ++k) widths[k] = std::max(widths[k], displayed_width(cells[k]));
  };
  widen();
  // Kept apart because `fill` is given the same cells to overwrite.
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
