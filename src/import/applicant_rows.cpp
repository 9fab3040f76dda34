// The header and the cells of an import file. The messages name the column and quote the cell, so
// that the office can find and mend it in the spreadsheet.
#include "import/applicant_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "report/cell_rules.h"

namespace admission::import {
namespace {

// Turns the header and rows of an import file into student records. read_header maps each wanted
// column to its field position, and read_row and read_further_streams index the fields through
// that map. read_row first tries the quick_ functions; if one declines, it reads each cell again
// with the full readers, which put a message in RowResult for what they refuse.
// read_further_streams compares against record.preference, so read_row must have filled the record
// first.
constexpr std::size_t shown_cell_limit = 60;
// The largest size_t is past every possible field count, so the bounds test in
// read_further_streams also skips an absent column.
constexpr std::size_t not_found = static_cast<std::size_t>(-1);

// The marks and the roll, in the order of the record's fields after the name.
constexpr std::pair<Column, std::int32_t StudentRecord::*> number_columns[] = {
    {Column::Roll, &StudentRecord::roll}, {Column::Eng, &StudentRecord::eng},
    {Column::Math, &StudentRecord::math}, {Column::Science, &StudentRecord::science},
    {Column::Sst, &StudentRecord::sst},   {Column::Language, &StudentRecord::language},
};

// The enum value is the index, so Column and column_keys must keep the same order.
std::string_view key_of(Column column) { return column_keys[static_cast<std::size_t>(column)]; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text and lives no longer than that. Only spaces and tabs
// go; text made of nothing else comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Only A to Z change, whatever the locale; the bytes of a UTF-8 sequence pass through untouched.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

// "a, b and c"
std::string listed(const std::vector<std::string>& items, std::string_view last_joint = " and ") {
  std::string text;
  for (std::size_t k = 0; k < items.size(); ++k) {
    // The last joint stands only before the final item: three items take ", " and then " and ",
    // two take just " and ", and one takes none.
    if (k > 0) text += k + 1 == items.size() ? last_joint : ", ";
    text += items[k];
  }
  return text;
}

std::string all_keys() { return listed({column_keys.begin(), column_keys.end()}); }

// "science, commerce, arts, 1, 2 or 3", from the stream table.
const std::string& stream_choices() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const std::string choices = [] {
    std::vector<std::string> words;
    for (const Stream& stream : streams) words.emplace_back(stream.word);
    for (const Stream& stream : streams) words.push_back(std::to_string(code(stream.code)));
    return listed(words, " or ");
  }();
  return choices;
}

// Empty is kept apart from NotWhole so that read_number can say a cell is blank instead of quoting
// nothing. parse_whole writes its value only for Good.
enum class Number { Good, Empty, NotWhole, OutOfRange };

// A whole number as a spreadsheet writes one: blanks around it, a sign, and perhaps a fraction of
// zeros ("70.0"); nothing else.
Number parse_whole(std::string_view text, std::int32_t& value) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end && is_blank(*at)) ++at;
  while (end != at && is_blank(end[-1])) --end;
  if (at == end) return Number::Empty;
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  const char* const first_digit = at;
  std::uint64_t magnitude = 0;
  // Eleven digits or more are out of range whatever they are; they are only counted.
  for (; at != end && *at >= '0' && *at <= '9'; ++at) {
    // Stopping at eleven digits keeps magnitude far below the 64-bit limit, so a cell of any
    // length cannot overflow it.
    if (at - first_digit < 11) magnitude = magnitude * 10 + static_cast<std::uint64_t>(*at - '0');
  }
  const auto digits = at - first_digit;
  // A lone sign or ".5" ends here: at least one digit must stand before the point.
  if (digits == 0) return Number::NotWhole;
  if (at != end && *at == '.') {
    const char* const first_zero = ++at;
    while (at != end && *at == '0') ++at;
    // A point needs at least one zero after it, so "70." is refused while "70.0" passes.
    if (at == first_zero) return Number::NotWhole;
  }
  // Anything left over spoils the number: in "70.5" the 5 remains. This comes before the range
  // test, so a long run of digits with a letter after it is NotWhole, not OutOfRange.
  if (at != end) return Number::NotWhole;
  // The negative side reaches one further: -2147483648 is accepted, while 2147483648 without the
  // minus is out of range.
  const std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  if (digits > 10 || magnitude > limit) return Number::OutOfRange;
  // Negated in 64 bits, because the magnitude 2147483648 does not fit an int32_t before the sign
  // is applied.
  value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                   : static_cast<std::int32_t>(magnitude);
  return Number::Good;
}

// The common case of parse_whole, quickly: up to nine digits, perhaps after a minus sign.
bool quick_whole(std::string_view cell, std::int32_t& value) {
  const bool negative = !cell.empty() && cell[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  // Nine digits give at most 999999999, which fits an int32_t, so the loop needs no overflow
  // check. Longer cells are left to parse_whole, as are an empty cell and a lone minus.
  if (cell.size() == first || cell.size() - first > 9) return false;
  std::int32_t magnitude = 0;
  for (std::size_t at = first; at < cell.size(); ++at) {
    // The subtraction is unsigned, so a character below '0' wraps to a huge value and the single
    // test against 9 catches both sides.
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(cell[at])) - '0';
    if (digit > 9) return false;
    magnitude = magnitude * 10 + static_cast<std::int32_t>(digit);
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// The common case of read_name: 1 to 19 bytes of printable ASCII, which are stored as they are.
bool quick_name(std::string_view cell, StudentRecord& record) {
  // The size must stay below the field's, which leaves a zero byte at the end. A leading ' may be
  // a formula guard, so read_name decides about it.
  if (cell.empty() || cell.size() >= sizeof record.name || cell[0] == '\'') return false;
  unsigned outside = 0;
  // Adding up the outcome without leaving early keeps the loop free of branches. Subtracting 0x20
  // maps 0x20 to 0x7E onto 0 to 0x5E; control characters wrap high, and DEL and bytes from 0x80
  // land at 0x5F or more.
  for (const char c : cell) outside |= static_cast<unsigned>(static_cast<unsigned char>(c) - 0x20u >= 0x5Fu);
  if (outside != 0) return false;
  // The whole field is cleared first, so no bytes of an earlier row remain behind a shorter name.
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, cell.data(), cell.size());
  return true;
}

// The common case of read_preference: a stream's name as the report writes it, its word, or its code.
bool quick_stream(std::string_view cell, std::int32_t& preference) {
  if (cell.size() == 1 && cell[0] >= '1' && cell[0] <= '3') {
    preference = cell[0] - '0';
    return true;
  }
  for (const Stream& stream : streams) {
    // The size test passes over most streams cheaply. A name whose length differs from its word's
    // is not matched here and goes to read_preference instead.
    if (cell.size() == stream.word.size() && (cell == stream.name || cell == stream.word)) {
      preference = code(stream.code);
      return true;
    }
  }
  return false;
}

std::string fault(Column column, std::string_view what) {
  return std::string(key_of(column)) + ": " + std::string(what);
}

bool read_number(Column column, std::string_view cell, std::int32_t& value, RowResult& result) {
  // False means only that the cell is not in the plain form; no fault is recorded until
  // parse_whole has judged it.
  if (quick_whole(cell, value)) return true;
  cell = unguarded(cell);
  switch (parse_whole(cell, value)) {
    case Number::Good: return true;
    case Number::Empty: result.faults.push_back(fault(column, "is empty; it must be a whole number")); break;
    case Number::NotWhole:
      result.faults.push_back(fault(column, quoted_cell(cell) + " is not a whole number"));
      break;
    case Number::OutOfRange:
      result.faults.push_back(fault(
          column, quoted_cell(cell) + " is out of range; it must lie between -2147483648 and 2147483647"));
      break;
  }
  return false;
}

const Stream* stream_in(std::string_view cell) {
  cell = unguarded(cell);
  std::int32_t stream_code = 0;
  // A whole number is looked up only as a code, so "2.0" selects code 2. Text that is not a good
  // number is tried as a stream's name.
  if (parse_whole(cell, stream_code) == Number::Good) return stream_of(stream_code);
  return stream_named(trimmed(cell));
}

bool read_preference(std::string_view cell, std::int32_t& preference, RowResult& result) {
  if (const Stream* stream = stream_in(cell)) {
    preference = code(stream->code);
    return true;
  }
  const std::string what = trimmed(cell).empty() ? "is empty; it must be " + stream_choices()
                                                 : quoted_cell(cell) + " is not " + stream_choices();
  result.faults.push_back(fault(Column::PreferredStream, what));
  return false;
}

bool read_name(std::string_view cell, StudentRecord& record, RowResult& result) {
  // Only the guard is removed, not blanks, so spaces around a name are part of what is stored.
  cell = unguarded(cell);
  if (cell.empty()) {
    result.faults.push_back(fault(Column::Name, "is empty; every applicant needs a name"));
    return false;
  }
  switch (report::text_fault(cell)) {
    case report::TextFault::None: break;
    case report::TextFault::ControlCharacter:
      result.faults.push_back(fault(Column::Name, quoted_cell(cell) + " holds a control character"));
      return false;
    case report::TextFault::NotUtf8:
      result.faults.push_back(
          fault(Column::Name, quoted_cell(cell) + " is not UTF-8; save the file as UTF-8 (a spreadsheet's "
                                                  "\"CSV UTF-8\")"));
      return false;
  }
  std::fill(std::begin(record.name), std::end(record.name), '\0');
  // A name that is cut gives a warning, not a fault: the row is still good, and the message shows
  // both the full cell and what was stored.
  if (store_name(cell, record) < cell.size()) {
    result.warning = fault(Column::Name, quoted_cell(cell) + " is longer than 19 bytes; it is stored as " +
                                             quoted_cell(name_of(record)));
  }
  return true;
}

}  // namespace

// The mark is the one the report's CSV puts before a cell a spreadsheet would take for a formula.
std::string_view unguarded(std::string_view cell) {
  // "'-5" becomes "-5", but an apostrophe before ordinary text belongs to the cell and stays.
  if (cell.starts_with('\'') && report::starts_like_a_formula(cell.substr(1))) cell.remove_prefix(1);
  return cell;
}

std::string shown_cell(std::string_view cell) {
  // The loop below looks at the first byte to be dropped. If a two-byte character fills bytes 59
  // and 60, counted from 0, byte 60 is a continuation, so the cut moves back to 59.
  std::size_t shown = std::min(cell.size(), shown_cell_limit);
  // Never in the middle of a UTF-8 sequence.
  while (shown < cell.size() && shown > 0 && (static_cast<unsigned char>(cell[shown]) & 0xC0) == 0x80)
    --shown;
  std::string text;
  report::append_displayed(text, cell.substr(0, shown));
  if (shown < cell.size()) text += "...";
  return text;
}

std::string quoted_cell(std::string_view cell) { return '"' + shown_cell(cell) + '"'; }

bool read_further_streams(const Header& header, const std::vector<std::string_view>& fields,
                          const StudentRecord& record, std::array<std::int32_t, 2>& codes,
                          RowResult& result) {
  bool good = true;
  for (std::size_t k = 0; k < further_keys.size(); ++k) {
    // Zero stands for no stream, and stays if the cell is blank, absent or faulty. As no stream
    // has code 0, a blank second stream never clashes with the third.
    codes[k] = 0;
    if (header.further[k] >= fields.size() || trimmed(unguarded(fields[header.further[k]])).empty()) continue;
    const std::string_view cell = fields[header.further[k]];
    const std::string key(further_keys[k]);
    const Stream* stream = stream_in(cell);
    if (stream == nullptr) {
      result.faults.push_back(key + ": " + quoted_cell(cell) + " is not " + stream_choices() + " (or blank)");
      good = false;
    } else if (code(stream->code) == record.preference || (k == 1 && code(stream->code) == codes[0])) {
      result.faults.push_back(key + ": " + stream->name + " is ranked already in this row");
      good = false;
    } else {
      codes[k] = code(stream->code);
    }
  }
  return good;
}

std::optional<Header> read_header(const std::vector<std::string_view>& fields,
                                  std::vector<std::string>& faults) {
  Header header;
  header.field_count = fields.size();
  header.position.fill(not_found);
  header.further.fill(not_found);
  std::vector<std::string> ignored;
  // The caller's vector may already hold faults, so success is judged by whether this call added
  // some.
  const std::size_t faults_before = faults.size();
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string key = lowered(trimmed(fields[k]));
    const auto* further = std::find(further_keys.begin(), further_keys.end(), key);
    if (further != further_keys.end()) {
      std::size_t& position = header.further[static_cast<std::size_t>(further - further_keys.begin())];
      if (position != not_found) {
        // Positions are counted from 0 but shown from 1, as a reader counts spreadsheet columns.
        faults.push_back("the column " + key + " appears twice, as fields " + std::to_string(position + 1) +
                         " and " + std::to_string(k + 1));
      }
      position = k;
      continue;
    }
    const auto* found = std::find(column_keys.begin(), column_keys.end(), key);
    if (found == column_keys.end()) {
      // Unknown columns are no fault in themselves; they are mentioned only when a needed column
      // is missing, since a misspelt name would be among them.
      if (!trimmed(fields[k]).empty()) ignored.push_back(quoted_cell(fields[k]));
      continue;
    }
    std::size_t& position = header.position[static_cast<std::size_t>(found - column_keys.begin())];
    if (position != not_found) {
      faults.push_back("the column " + key + " appears twice, as fields " + std::to_string(position + 1) +
                       " and " + std::to_string(k + 1));
      continue;
    }
    position = k;
  }
  std::vector<std::string> missing;
  for (std::size_t c = 0; c < column_count; ++c) {
    if (header.position[c] == not_found) missing.emplace_back(column_keys[c]);
  }
  if (missing.size() == column_count) {
    // With no known column at all, the first line is probably data or not a header, so a list of
    // missing columns would not help.
    faults.push_back("the first line names none of the columns " + all_keys() +
                     " (admission-import --template prints a sample file)");
  } else if (!missing.empty()) {
    std::string text = std::string("the header lacks the column") + (missing.size() > 1 ? "s " : " ") +
                       listed(missing) + " (the columns are " + all_keys() + ", in any order";
    if (!ignored.empty()) {
      text +=
          "; it also has " + listed(ignored) + ", which " + (ignored.size() > 1 ? "are" : "is") + " ignored";
    }
    faults.push_back(text + ")");
  }
  if (faults.size() != faults_before) return std::nullopt;
  return header;
}

bool read_row(const Header& header, const std::vector<std::string_view>& fields, StudentRecord& record,
              RowResult& result) {
  // Nothing checks the index here: the row must have header.field_count fields, and the header
  // must come from a successful read_header.
  const auto cell = [&](Column column) { return fields[header.position[static_cast<std::size_t>(column)]]; };
  // Most rows are plain: they take the quick path, whose every answer the full checks below would
  // give too. The rest go through those.
  const bool quick =
      quick_name(cell(Column::Name), record) && quick_whole(cell(Column::Roll), record.roll) &&
      quick_whole(cell(Column::Eng), record.eng) && quick_whole(cell(Column::Math), record.math) &&
      quick_whole(cell(Column::Science), record.science) && quick_whole(cell(Column::Sst), record.sst) &&
      quick_whole(cell(Column::Language), record.language) &&
      quick_stream(cell(Column::PreferredStream), record.preference);
  record.stream = code(StreamCode::NotAssigned);
  // A RowResult may be reused from row to row, so what the previous row left is cleared on both
  // paths before the full readers add to it.
  if (!result.faults.empty()) result.faults.clear();
  if (!result.warning.empty()) result.warning.clear();
  result.roll_read = true;
  if (quick) return true;
  // All cells are read even after one fails, so a row's faults are reported together. The reader
  // is called before good is consulted, as && would otherwise skip it. When the result is false,
  // record is only partly filled.
  bool good = read_name(cell(Column::Name), record, result);
  for (const auto& [column, field] : number_columns) {
    const bool read = read_number(column, cell(column), record.*field, result);
    if (column == Column::Roll) result.roll_read = read;
    good = read && good;
  }
  return read_preference(cell(Column::PreferredStream), record.preference, result) && good;
}

}  // namespace admission::import
