// The applicant columns of an import file, and one row of them made into the record that
// registration would store: the header names the columns in any order and case, and every cell is
// checked, with what is wrong said beside what would be right.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace admission::import {

enum class Column { Name, Roll, Eng, Math, Science, Sst, Language, PreferredStream };
inline constexpr std::size_t column_count = 8;
// The header names, in the order of the record's fields.
inline constexpr std::array<std::string_view, column_count> column_keys = {
    "name", "roll", "eng", "math", "science", "sst", "language", "preferred_stream"};

// Optional columns: an applicant's second and third stream, for admission-offers.
inline constexpr std::array<std::string_view, 2> further_keys = {"second_stream", "third_stream"};

// Where each applicant column stands among a row's fields.
struct Header {
  std::array<std::size_t, column_count> position{};
  std::array<std::size_t, further_keys.size()> further{};  // a position, or past field_count when absent
  std::size_t field_count = 0;                             // the fields of every row
};

// The header row's columns; without them, what is wrong with it in `faults`.
std::optional<Header> read_header(const std::vector<std::string_view>& fields,
                                  std::vector<std::string>& faults);

// What one row's cells gave.
struct RowResult {
  std::vector<std::string> faults;  // each "COLUMN: what is wrong"; the row is refused
  std::string warning;              // the name was cut to fit its field
  bool roll_read = false;           // the roll cell was a good number, whatever else was wrong
};

// Fills record from a row of header.field_count fields as registration would: the name cut to 19
// bytes, the rest of its field zero, stream not assigned. False when a cell is wrong.
bool read_row(const Header& header, const std::vector<std::string_view>& fields, StudentRecord& record,
              RowResult& result);

// The second and third stream of a row (codes 1 to 3, 0 for a blank or absent cell). False when
// a cell is not a stream, or names a stream ranked already.
bool read_further_streams(const Header& header, const std::vector<std::string_view>& fields,
                          const StudentRecord& record, std::array<std::int32_t, 2>& codes, RowResult& result);

// The text of a cell as it was before a spreadsheet formula guard: a leading ' before =, +, -, @,
// a tab or a CR is dropped.
std::string_view unguarded(std::string_view cell);

// A cell's text for a message: cut after 60 bytes, control characters escaped; and the same in
// double quotes.
std::string shown_cell(std::string_view cell);
std::string quoted_cell(std::string_view cell);

}  // namespace admission::import
