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

template <class Fields>
void append_record(std::string& out, const Fields& fields) {
  bool first = true;
  for (const auto& field : fields) {
    if (!first) out += ',';
    first = false;
    append_csv_field(out, field);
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

void write_csv(const Table& table, Output& out) {
  std::vector<std::string_view> header;
  for (const Column& column : table.columns) header.push_back(column.key);
  append_record(out.text(), header);
  std::vector<std::string> cells;
  for (std::size_t row = 0; row < table.rows && !out.failed(); ++row) {
    table.fill(row, cells);
    append_record(out.text(), cells);
    out.spill();
  }
}

}  // namespace admission::report
