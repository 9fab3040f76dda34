// CSV formatting of report tables.
#include "report/csv.h"

#include <algorithm>
#include <charconv>
#include <cstring>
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

char* put_csv_field(char* at, std::string_view field, bool guard) {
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

namespace admission::report {
namespace {

char* put_number(char* at, std::int64_t value) { return std::to_chars(at, at + 20, value).ptr; }

// The most bytes a row can take: each text field guarded, quoted and every byte doubled, eight
// numbers of 20 characters, the separators and the line end.
std::size_t room_for(const ApplicantRow& values) {
  const std::size_t texts = values.name.size() + values.preferred_stream.size() +
                            values.allotted_stream.size() + values.within_seats.size();
  return 2 * texts + 4 * 4 + 8 * 20 + 12 + 2;
}

}  // namespace

void write_applicant_csv(const ApplicantList& list, Output& out, CsvText text) {
  const bool guard = text == CsvText::Guarded;
  append_header(out.text(), applicant_table(list).columns);
  std::string row;
  constexpr std::size_t ahead = 16;
  const std::size_t rows = list.size();
  for (std::size_t k = 0; k < rows && !out.failed(); ++k) {
    // A merit list jumps through the table: the records a few rows on are fetched meanwhile.
    if (k + ahead < rows) {
      const char* next = reinterpret_cast<const char*>(&list.record(k + ahead));
      __builtin_prefetch(next);
      __builtin_prefetch(next + sizeof(StudentRecord) - 1);
    }
    const ApplicantRow values = applicant_row(list, k);
    // Grown only, so that the room is filled once, not for every row.
    if (const std::size_t room = room_for(values); row.size() < room) row.resize(room);
    char* const start = row.data();
    char* at = start;
    if (list.ranked) {
      at = put_number(at, static_cast<std::int64_t>(values.rank));
      *at++ = ',';
    }
    at = put_csv_field(at, values.name, guard);
    for (const std::int32_t number : values.numbers) {
      *at++ = ',';
      at = put_number(at, number);
    }
    *at++ = ',';
    at = put_csv_field(at, values.preferred_stream, guard);
    *at++ = ',';
    at = put_csv_field(at, values.allotted_stream, guard);
    if (list.ranked) {
      *at++ = ',';
      at = put_csv_field(at, values.within_seats, guard);
    }
    *at++ = '\r';
    *at++ = '\n';
    out.text().append(start, static_cast<std::size_t>(at - start));
    out.spill();
  }
}

}  // namespace admission::report
