// CSV formatting of report tables.
#include "report/csv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace admission::report {
namespace {

void append_header(std::string& out, std::span<const Column> columns) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) out += ',';
    append_csv_field(out, columns[k].key);
  }
  out += "\r\n";
}

// Appends one field as put_field writes it.
void append_field(std::string& out, std::string_view field, bool guard) {
  const std::size_t start = out.size();
  out.resize(start + 2 * field.size() + 4);
  out.resize(static_cast<std::size_t>(put_field(out.data() + start, field, guard) - out.data()));
}

void append_record(std::string& out, const std::vector<std::string>& cells, std::span<const Column> columns,
                   CsvText text) {
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) out += ',';
    append_field(out, cells[k], text == CsvText::Guarded && !columns[k].numeric);
  }
  out += "\r\n";
}

}  // namespace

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

constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t k = 0; k < 100; ++k) {
    pairs[2 * k] = static_cast<char>('0' + k / 10);
    pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

// "0000" to "9999", four characters in each word as they lie in memory.
constexpr std::array<std::uint32_t, 10'000> digit_quads = [] {
  std::array<std::uint32_t, 10'000> quads{};
  for (std::uint32_t k = 0; k < 10'000; ++k) {
    const std::uint32_t chars[4] = {'0' + k / 1000, '0' + k / 100 % 10, '0' + k / 10 % 10, '0' + k % 10};
    quads[k] =
        chars[0] | chars[1] << 8 | chars[2] << 16 | chars[3] << 24;  // little-endian only: see put_unsigned
  }
  return quads;
}();

int digits_of(std::uint32_t v) {
  return 1 + int{v >= 10} + int{v >= 100} + int{v >= 1000} + int{v >= 10'000} + int{v >= 100'000} +
         int{v >= 1'000'000} + int{v >= 10'000'000} + int{v >= 100'000'000} + int{v >= 1'000'000'000};
}

__extension__ using Digits = unsigned __int128;

// The digits of a 32-bit number worked out as a pair and two independent fours rather than one
// long chain of divisions, gathered in one 16-byte word, shifted past the leading zeros and stored at once:
// no loop and no branch on the length. Marks and percentages are mostly under a thousand and take
// a shorter way. `at` needs room for 16 bytes.
char* put_unsigned(char* at, std::uint32_t v) {
  if (v < 1000) {
    if (v >= 100) *at++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *at++ = static_cast<char>('0' + v / 10 % 10);
    *at++ = static_cast<char>('0' + v % 10);
    return at;
  }
  if constexpr (std::endian::native != std::endian::little) return std::to_chars(at, at + 16, v).ptr;
  const std::uint32_t low = v % 100'000'000;
  const std::uint32_t upper = low / 10'000;
  const std::uint32_t lower = low % 10'000;
  std::uint16_t first_two;
  std::memcpy(&first_two, &digit_pairs[std::size_t{2} * (v / 100'000'000)], 2);
  Digits digits = Digits{first_two} | Digits{digit_quads[upper]} << 16 | Digits{digit_quads[lower]} << 48;
  const int length = digits_of(v);
  digits >>= 8 * (10 - length);
  std::memcpy(at, &digits, 16);
  return at + length;
}

// Inlined into every number cell: eight calls a row of millions of rows.
[[gnu::always_inline]] inline char* put_number(char* at, std::int64_t value) {
  if (value >= 0 && value <= 0xffffffff) return put_unsigned(at, static_cast<std::uint32_t>(value));
  if (value < 0 && value >= -std::int64_t{0xffffffff}) {
    *at = '-';
    return put_unsigned(at + 1, static_cast<std::uint32_t>(-value));
  }
  return std::to_chars(at, at + 20, value).ptr;
}

// The text cells other than the name take a few values (stream names, outcomes, yes and no), all
// static strings: each is made into its CSV bytes once, and found again by where the text lives.
class TextCells {
 public:
  // The bytes copied for every cell, whatever its length: its CSV bytes and room after them.
  static constexpr std::size_t copied = 32;

  explicit TextCells(bool guard) : guard_(guard) {}
  std::string_view operator()(const char* text) {
    for (std::size_t k = 0; k < known_; ++k) {
      if (cells_[k].text == text) return cells_[k].csv;
    }
    for (const Cell& cell : more_) {
      if (cell.text == text) return cell.csv;
    }
    Cell& cell = known_ < cells_.size() ? cells_[known_++] : more_.emplace_back();
    const std::string_view view(text);
    cell.text = text;
    cell.csv.assign(std::max(2 * view.size() + 4, copied), '\0');
    cell.csv.resize(static_cast<std::size_t>(put_field(cell.csv.data(), view, guard_) - cell.csv.data()));
    longest_ = std::max(longest_, cell.csv.size());
    return cell.csv;
  }
  // Room enough for the copy of any cell.
  std::size_t room() const { return std::max(longest_, copied); }

 private:
  struct Cell {
    const char* text = nullptr;
    std::string csv;  // its capacity reaches at least `copied` bytes
  };
  bool guard_;
  std::array<Cell, 16> cells_;
  std::size_t known_ = 0;
  std::deque<Cell> more_;  // beyond the sixteen, where the views handed out stay valid
  std::size_t longest_ = 0;
};

// Copies a cell: short ones with a copy of fixed size, which is a few moves, not a call.
char* put_cell(char* at, std::string_view cell) {
  if (cell.size() <= TextCells::copied) {
    std::memcpy(at, cell.data(), TextCells::copied);
  } else {
    std::memcpy(at, cell.data(), cell.size());
  }
  return at + cell.size();
}

// A row of an applicant list with its texts as their CSV bytes.
struct CsvRow {
  std::uint64_t rank;
  std::string_view name;
  decltype(ApplicantRow::numbers) numbers;
  std::string_view preferred_stream;
  std::string_view allotted_stream;
  std::string_view within_seats;
};

// Writes each cell and a comma after it.
struct CsvCells {
  char* at;
  bool guard;
  void number(std::int64_t value) {
    at = put_number(at, value);
    *at++ = ',';
  }
  void name(std::string_view name) {
    at = put_field(at, name, guard);
    *at++ = ',';
  }
  void text(std::string_view csv) {
    at = put_cell(at, csv);
    *at++ = ',';
  }
};

// Rows gathered into blocks of about 1 MiB, each handed on as it is, not copied into the output.
class RowBlock {
 public:
  explicit RowBlock(Output& out) : out_(out), block_(std::make_unique_for_overwrite<char[]>(size)) {}
  // Where the next row goes, with room for `room` bytes.
  char* room(std::size_t room) {
    if (room > size) grow_to(room);
    if (static_cast<std::size_t>(end_of_block() - at_) < room) hand_on();
    return at_;
  }
  void done(char* end) { at_ = end; }
  void hand_on() {
    out_.deliver({block_.get(), static_cast<std::size_t>(at_ - block_.get())});
    at_ = block_.get();
  }

 private:
  static constexpr std::size_t block_size = std::size_t{1} << 20;
  void grow_to(std::size_t room) {
    hand_on();
    size = room;
    block_ = std::make_unique_for_overwrite<char[]>(size);
    at_ = block_.get();
  }
  char* end_of_block() { return block_.get() + size; }

  Output& out_;
  std::size_t size = block_size;
  std::unique_ptr<char[]> block_;
  char* at_ = block_.get();
};

}  // namespace

void write_applicant_csv(const ApplicantList& list, Output& out, CsvText text) {
  const bool guard = text == CsvText::Guarded;
  append_header(out.text(), applicant_table(list).columns);
  TextCells texts(guard);
  RowBlock block(out);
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
    // The texts made into their CSV bytes first, so that the room below holds the longest.
    const CsvRow row{values.rank,
                     values.name,
                     values.numbers,
                     texts(values.preferred_stream),
                     texts(values.allotted_stream),
                     list.ranked ? texts(values.within_seats) : std::string_view()};
    // The name guarded, quoted and every byte doubled; eight numbers; the separators, the line end.
    const std::size_t room = 2 * values.name.size() + 4 + std::size_t{8} * 21 + 3 * texts.room() + 16;
    CsvCells cells{block.room(room), guard};
    visit_applicant_cells(row, list.ranked, cells);
    // The separator after the last cell becomes the line end.
    cells.at[-1] = '\r';
    *cells.at++ = '\n';
    block.done(cells.at);
  }
  block.hand_on();
}

}  // namespace admission::report
