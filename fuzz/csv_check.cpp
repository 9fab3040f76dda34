// The reference reading is a byte-at-a-time state machine written for clarity, not speed: the
// reader's quick paths and its restarts across reads must give exactly what it gives.
#include "csv_check.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "import/applicant_rows.h"
#include "import/csv_reader.h"
#include "report/cell_rules.h"

namespace admission::fuzzing {
namespace {

using import::CsvFault;

// The defaulted comparison covers the fields, the starting line, the fault and its field, so a
// reader that differs in just one of them is caught.
struct Record {
  std::vector<std::string> fields;
  std::uint64_t line = 0;
  CsvFault fault = CsvFault::None;
  std::size_t fault_field = 0;
  bool operator==(const Record&) const = default;
};

// One record from `at`, as RFC 4180 reads it with this system's leniencies; `at` moves past it.
Record reference_record(std::string_view input, std::size_t& at) {
  Record record;
  // Keeps the first fault only. The field being read is not yet in the list, so the list's size is
  // its index: in "a"x,"b"y the fault stays at field 0.
  const auto note = [&](CsvFault fault) {
    if (record.fault == CsvFault::None) {
      record.fault = fault;
      record.fault_field = record.fields.size();
    }
  };
  for (;;) {
    std::string field;
    if (at < input.size() && input[at] == '"') {
      // The place of the opening quote is kept so that a malformed field can be given back raw,
      // quotes included.
      const std::size_t opening = at++;
      bool closed = false;
      while (at < input.size()) {
        if (input[at] == '"') {
          // A doubled quote inside quotes stands for one: "a""b" reads as a"b. Any other quote
          // closes the field.
          if (at + 1 < input.size() && input[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          closed = true;
          break;
        }
        field += input[at++];
      }
      if (!closed) {
        // An unclosed quote ends the input, which matters more than any fault before it.
        record.fault = CsvFault::UnclosedQuote;
        record.fault_field = record.fields.size();
        record.fields.push_back(field);
        return record;
      }
      // Steps over a carriage return only when a line feed follows, so that CRLF after a closing
      // quote is a line end. A lone carriage return there counts as text after the quote.
      if (at + 1 < input.size() && input[at] == '\r' && input[at + 1] == '\n') ++at;
      if (at < input.size() && input[at] != ',' && input[at] != '\n') {
        std::size_t end = at;
        while (end < input.size() && input[end] != ',' && input[end] != '\n') ++end;
        // The field becomes its raw text up to the next comma or line feed: "ab"c, gives "ab"c
        // with both quotes, not abc.
        field.assign(input.substr(opening, end - opening));
        // The carriage return belongs to the line end only before a line feed; before a comma or
        // the end of the input it stays in the field.
        if (end < input.size() && input[end] == '\n' && !field.empty() && field.back() == '\r')
          field.pop_back();
        note(CsvFault::TextAfterQuote);
        at = end;
      }
    } else {
      // In a field that does not open with a quote, later quotes are ordinary characters, so a"b
      // is kept as it is.
      std::size_t end = at;
      while (end < input.size() && input[end] != ',' && input[end] != '\n') ++end;
      field.assign(input.substr(at, end - at));
      if (end < input.size() && input[end] == '\n' && !field.empty() && field.back() == '\r')
        field.pop_back();
      at = end;
    }
    record.fields.push_back(field);
    if (at < input.size() && input[at] == ',') {
      // Going round again after a comma, even at the end of the input, gives "a," a second, empty
      // field.
      ++at;
      continue;
    }
    if (at < input.size()) ++at;  // the line feed
    return record;
  }
}

std::vector<Record> reference_records(std::string_view input, std::size_t limit) {
  std::vector<Record> records;
  // A leading UTF-8 byte order mark is skipped and does not count towards the first record's size.
  // Input that is empty or only the mark gives no records.
  std::size_t at = input.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::uint64_t line = 1;
  while (at < input.size()) {
    const std::size_t start = at;
    Record record = reference_record(input, at);
    record.line = line;
    // The size is in raw bytes, with quotes and line end: under a limit of 32, a record of 33
    // bytes is too long. It is replaced by an empty one with that fault, whatever other fault it
    // had, and reading stops.
    if (at - start > limit) {
      records.push_back({{}, line, CsvFault::TooLong, 0});
      break;
    }
    line += static_cast<std::uint64_t>(std::count(input.begin() + static_cast<std::ptrdiff_t>(start),
                                                  input.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    records.push_back(record);
    if (record.fault == CsvFault::UnclosedQuote) break;
  }
  return records;
}

// The reader's records of input handed over in pieces whose sizes go round `pieces`.
std::vector<Record> reader_records(std::string_view input, std::size_t limit,
                                   const std::vector<std::size_t>& pieces) {
  std::size_t offset = 0;
  std::size_t turn = 0;
  import::CsvReader reader(
      [&](char* into, std::size_t size, std::size_t& got) {
        // The piece sizes are never zero, so got is 0 only once the input is used up, which tells
        // the reader that it has ended.
        got = std::min({size, pieces[turn++ % pieces.size()], input.size() - offset});
  std::memcpy(into, input.data() + offset, got);
  offset += got;
  return true;
},
      limit);
std::vector<Record> records;
import::CsvRecord record;
while (reader.next(record)) {
  records.push_back(
      {{record.fields.begin(), record.fields.end()}, record.line, record.fault, record.fault_field});
}
return records;
}  // namespace

// Each field stands between angle brackets, so that an empty one still shows, as <>.
std::string describe(const std::vector<Record>& records) {
  std::string text;
  for (const Record& record : records) {
    text += "line " + std::to_string(record.line) + " fault " +
            std::to_string(static_cast<int>(record.fault)) + "@" + std::to_string(record.fault_field) + ":";
    for (const std::string& field : record.fields) {
      text += " <";
      report::append_displayed(text, field);
      text += ">";
    }
    text += "\n";
  }
  return text;
}

// What is wrong with a row that read_row accepted, if anything.
std::string check_accepted(const StudentRecord& record, const import::RowResult& result,
                           std::string_view name_cell) {
  const std::string_view name = name_of(record);
  // At most 19 bytes, so that the terminator fits in the name field.
  if (name.empty() || name.size() > 19)
    return "an accepted name of " + std::to_string(name.size()) + " bytes";
  // check_rows uses one record for all rows, so bytes left from an earlier, longer name would show
  // up here.
  if (std::any_of(record.name + name.size(), record.name + sizeof record.name,
                  [](char c) { return c != 0; })) {
    return "bytes after an accepted name's terminator";
  }
  if (report::text_fault(name) != report::TextFault::None)
    return "an accepted name that a terminal must not see";
  if (record.stream != -1) return "an accepted row whose stream is assigned";
  if (record.preference < 1 || record.preference > 3)
    return "an accepted preference of " + std::to_string(record.preference);
  const std::string_view cell = import::unguarded(name_cell);
  // A cell of up to 19 bytes must be stored unchanged and without a warning.
  if (cell.size() <= 19 && (name != cell || !result.warning.empty()))
    return "a short name not stored as it is";
  // A longer cell must leave a prefix of 16 to 19 bytes and a warning that it was cut.
  if (cell.size() > 19 && (!cell.starts_with(name) || name.size() < 16 || result.warning.empty())) {
    return "a long name not cut as the dialogue cuts it";
  }
  return {};
}

// The first record without a fault serves as the header, and later ones are rows under it. An
// empty result means no problem was found.
std::string check_rows(const std::vector<Record>& records) {
  std::optional<import::Header> header;
  StudentRecord record{};
  import::RowResult result;
  std::vector<std::string_view> fields;
  for (const Record& row : records) {
    if (row.fault != CsvFault::None) continue;
    fields.assign(row.fields.begin(), row.fields.end());
    if (!header) {
      std::vector<std::string> faults;
      header = import::read_header(fields, faults);
      if (!header && faults.empty()) return "a header refused without a word";
      // A header refused with a reason is a proper outcome, and without one there are no rows to
      // check.
      if (!header) return {};
      continue;
    }
    // Rows of another width are passed over, so read_row and the name lookup below get as many
    // fields as the header has.
    if (fields.size() != header->field_count) continue;
    if (import::read_row(*header, fields, record, result)) {
      if (!result.faults.empty()) return "an accepted row with faults";
      std::string problem = check_accepted(record, result, fields[header->position[0]]);
      if (!problem.empty()) return problem;
    } else if (result.faults.empty()) {
      return "a row refused without a word";
    }
  }
  return {};
}

}  // namespace admission::fuzzing

std::string check_csv(std::string_view input) {
  // A small limit, for records over it, and one above any record of a fuzzer's input, for the rows
  // (the reader's default limit would only make every run allocate more).
  constexpr std::size_t row_limit = std::size_t{1} << 16;
  for (const std::size_t limit : {std::size_t{32}, row_limit}) {
    const std::vector<Record> expected = reference_records(input, limit);
    // The input comes whole, byte by byte, and in mixed pieces that put the breaks in varied
    // places. The added 1 keeps the piece size above zero for empty input.
    const std::vector<std::vector<std::size_t>> ways = {{input.size() + 1}, {1}, {3, 1, 7, 2, 64}};
    for (const std::vector<std::size_t>& pieces : ways) {
      const std::vector<Record> read = reader_records(input, limit, pieces);
      if (read != expected) {
        return "limit " + std::to_string(limit) + ", pieces of " + std::to_string(pieces.front()) +
               "...: the reader gave\n" + describe(read) + "where the reference gives\n" + describe(expected);
      }
    }
    // Rows are checked only under the larger limit, where a record over 32 bytes does not end the
    // reading. The reader has matched expected in all three ways by now, so checking expected
    // covers its records too.
    if (limit == row_limit) return check_rows(expected);
  }
  return {};
}

}  // namespace admission::fuzzing
