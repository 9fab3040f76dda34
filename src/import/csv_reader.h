// Reading CSV (RFC 4180) one record at a time in constant memory: fields separated by commas (or
// by semicolons or tabs, as some spreadsheets write them), quoted fields with doubled quotes and
// line ends inside them, CR LF or LF line ends, and a UTF-8 byte-order mark at the very start
// passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace admission::import {

// Where the bytes come from: puts up to size bytes into `into` and sets got, 0 at the end of the
// input; false when the input cannot be read.
using CsvSource = std::function<bool(char* into, std::size_t size, std::size_t& got)>;

enum class CsvFault {
  None,
  TextAfterQuote,  // a quoted field goes on after its closing quote: "Rao" Asha
  UnclosedQuote,   // a quoted field runs to the end of the input; the input ends with this record
  TooLong,         // a record of more bytes than the limit, line end included; the input ends there
};

struct CsvRecord {
  std::vector<std::string_view> fields;  // valid until the next read
  std::uint64_t line = 0;                // the line the record starts on, from 1
  // The record's first fault; but an unclosed quote, which ends the input, goes before any other.
  CsvFault fault = CsvFault::None;
  std::size_t fault_field = 0;  // the field the fault is in; for TextAfterQuote its text as it stands
};

class CsvReader {
 public:
  static constexpr std::size_t default_record_limit = std::size_t{1} << 20;

  explicit CsvReader(CsvSource source, std::size_t record_limit = default_record_limit, char separator = ',');

  // The next record; false at the end of the input, once the input cannot be read, and after a
  // record with a fault that ends the input.
  bool next(CsvRecord& record);
  // The record that next() gave last, read again from its start with fields separated by
  // `separator`, which the records after it are then read with too; false where that record was
  // one over the limit. For a header line whose separator is not known before it is read.
  bool read_again(CsvRecord& record, char separator);
  char separator() const { return separator_; }
  bool read_failed() const { return read_failed_; }
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  enum class Parse { Done, NeedMore };
  Parse parse(CsvRecord& record);
  Parse parse_quoted(const char*& at, std::string_view& field, CsvRecord& record, std::uint64_t& lines);
  // Reads more after what is buffered, keeping the record begun at pos_; false when nothing more
  // can come (the end, a read error, or a record over the limit).
  bool fill();
  static void too_long(CsvRecord& record);

  CsvSource source_;
  char separator_;
  std::size_t record_limit_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<char[]> scratch_;  // quoted fields whose doubled quotes are undone
  std::size_t scratch_used_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool read_failed_ = false;
  bool too_long_ = false;
  bool finished_ = false;
  bool start_checked_ = false;
  std::uint64_t line_ = 1;
  std::uint64_t bytes_read_ = 0;
  // Where the last record given began, for read_again.
  std::size_t last_start_ = 0;
  std::uint64_t last_line_ = 1;
  CsvFault last_fault_ = CsvFault::None;
};

}  // namespace admission::import
