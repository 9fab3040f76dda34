// The CSV reader. A record is parsed from the buffer as it stands; when the buffer ends inside it,
// more is read after it and the record is parsed again from its start, so no state is carried
// across reads and a record is never longer than the limit in memory.
#include "import/csv_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace admission::import {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The first separator or line feed at or after at, or stop. Most fields are short: sixteen bytes
// are compared at once where the CPU can, which halves the time of a whole import.
const char* find_separator(const char* at, const char* stop, char separator) {
#if defined(__SSE2__)
  const __m128i separators = _mm_set1_epi8(separator);
  const __m128i line_feed = _mm_set1_epi8('\n');
  while (stop - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const int found =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, separators), _mm_cmpeq_epi8(bytes, line_feed)));
    if (found != 0) return at + std::countr_zero(static_cast<unsigned>(found));
    at += 16;
  }
#endif
  while (at != stop && *at != separator && *at != '\n') ++at;
  return at;
}

// Takes the fields without quotes that start at `at`, sixteen bytes at a time, while sixteen bytes
// remain; true when it took the record's line feed too. It stops at the start of a quoted field,
// or of the last few bytes, which the parse takes byte by byte.
bool take_plain_fields(const char*& at, const char* stop, char separator,
                       std::vector<std::string_view>& fields) {
#if defined(__SSE2__)
  const __m128i separators = _mm_set1_epi8(separator);
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i quote = _mm_set1_epi8('"');
  const char* field = at;
  for (const char* scan = at; stop - scan >= 16; scan += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan));
    const auto separated = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators)));
    const auto line_feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed)));
    const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    for (unsigned found = separated | line_feeds | quotes; found != 0; found &= found - 1) {
      const unsigned bit = found & -found;
      const char* mark = scan + std::countr_zero(found);
      if ((quotes & bit) != 0) {
        if (mark != field) continue;  // a quote inside a field without quotes is text
        at = field;
        return false;
      }
      std::string_view text(field, static_cast<std::size_t>(mark - field));
      field = mark + 1;
      if ((line_feeds & bit) != 0) {
        if (text.ends_with('\r')) text.remove_suffix(1);
        fields.push_back(text);
        at = field;
        return true;
      }
      fields.push_back(text);
    }
  }
  at = field;
#else
  static_cast<void>(at);
  static_cast<void>(stop);
  static_cast<void>(separator);
  static_cast<void>(fields);
#endif
  return false;
}

std::uint64_t line_feeds(const char* from, const char* to) {
  return static_cast<std::uint64_t>(std::count(from, to, '\n'));
}

}  // namespace

CsvReader::CsvReader(CsvSource source, std::size_t record_limit, char separator)
    : source_(std::move(source)),
      separator_(separator),
      record_limit_(std::max<std::size_t>(record_limit, 8)),
      // Twice the limit, so that once a record begun is moved to the front there is room to read.
      capacity_(2 * record_limit_),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)),
      scratch_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

bool CsvReader::fill() {
  if (at_end_) return false;
  if (end_ - pos_ > record_limit_) {
    too_long_ = true;
    return false;
  }
  if (pos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  std::size_t got = 0;
  if (!source_(buffer_.get() + end_, capacity_ - end_, got)) {
    read_failed_ = true;
    at_end_ = true;
    return false;
  }
  if (got == 0) {
    at_end_ = true;  // what is buffered is parsed once more, knowing that nothing follows it
  } else {
    end_ += got;
    bytes_read_ += got;
  }
  return true;
}

bool CsvReader::next(CsvRecord& record) {
  while (!finished_) {
    if (!start_checked_ && end_ - pos_ < byte_order_mark.size() && !at_end_) {
      if (!fill()) finished_ = true;
      continue;
    }
    if (!start_checked_) {
      start_checked_ = true;
      if (std::string_view(buffer_.get() + pos_, end_ - pos_).starts_with(byte_order_mark)) {
        pos_ += byte_order_mark.size();
      }
    }
    if (pos_ == end_ && at_end_) break;
    const std::size_t start = pos_;
    if (pos_ != end_ && parse(record) == Parse::Done) {
      // A record over the limit is refused whole, whether or not it happened to fit the buffer.
      if (pos_ - start > record_limit_) too_long(record);
      if (record.fault == CsvFault::UnclosedQuote || record.fault == CsvFault::TooLong) finished_ = true;
      last_start_ = start;
      last_line_ = record.line;
      last_fault_ = record.fault;
      return true;
    }
    if (!fill()) {
      finished_ = true;
      if (!too_long_) break;
      record.line = line_;
      too_long(record);
      return true;
    }
  }
  finished_ = true;
  return false;
}

bool CsvReader::read_again(CsvRecord& record, char separator) {
  // A record over the limit, or one that ran past the buffer, is not held whole to be read again.
  if (last_fault_ == CsvFault::TooLong || too_long_) return false;
  separator_ = separator;
  pos_ = last_start_;
  line_ = last_line_;
  finished_ = false;
  return next(record);
}

void CsvReader::too_long(CsvRecord& record) {
  record.fields.clear();
  record.fault = CsvFault::TooLong;
  record.fault_field = 0;
}

CsvReader::Parse CsvReader::parse(CsvRecord& record) {
  const char* const stop = buffer_.get() + end_;
  const char* at = buffer_.get() + pos_;
  record.fields.clear();
  record.line = line_;
  record.fault = CsvFault::None;
  record.fault_field = 0;
  scratch_used_ = 0;
  std::uint64_t lines = 0;
  for (;;) {
    if (take_plain_fields(at, stop, separator_, record.fields)) {
      pos_ = static_cast<std::size_t>(at - buffer_.get());
      line_ += lines + 1;
      return Parse::Done;
    }
    std::string_view field;
    if (at == stop) {
      // Only once the input has ended: a record's last field is empty after a final separator.
      if (!at_end_) return Parse::NeedMore;
    } else if (*at == '"') {
      if (parse_quoted(at, field, record, lines) == Parse::NeedMore) return Parse::NeedMore;
    } else {
      const char* separator = find_separator(at, stop, separator_);
      if (separator == stop && !at_end_) return Parse::NeedMore;
      field = {at, static_cast<std::size_t>(separator - at)};
      if (separator != stop && *separator == '\n' && field.ends_with('\r')) field.remove_suffix(1);
      at = separator;
    }
    record.fields.push_back(field);
    if (at != stop && *at == separator_) {
      ++at;
      continue;
    }
    if (at != stop) {
      ++at;  // the line feed
      ++lines;
    }
    pos_ = static_cast<std::size_t>(at - buffer_.get());
    line_ += lines;
    return Parse::Done;
  }
}

CsvReader::Parse CsvReader::parse_quoted(const char*& at, std::string_view& field, CsvRecord& record,
                                         std::uint64_t& lines) {
  const char* const stop = buffer_.get() + end_;
  const char* const opening = at;
  const char* piece = at + 1;  // the part not yet copied since the last doubled quote
  const char* search = piece;
  char* const unquoted = scratch_.get() + scratch_used_;
  std::size_t copied = 0;
  const auto keep = [&](const char* to) {
    std::memcpy(unquoted + copied, piece, static_cast<std::size_t>(to - piece));
    copied += static_cast<std::size_t>(to - piece);
  };
  const auto field_to = [&](const char* to) {
    if (copied == 0) return std::string_view(piece, static_cast<std::size_t>(to - piece));
    keep(to);
    scratch_used_ += copied;
    return std::string_view(unquoted, copied);
  };
  for (;;) {
    const auto* quote =
        static_cast<const char*>(std::memchr(search, '"', static_cast<std::size_t>(stop - search)));
    if (quote == nullptr) {
      if (!at_end_) return Parse::NeedMore;
      field = field_to(stop);
      lines += line_feeds(opening, stop);
      record.fault = CsvFault::UnclosedQuote;
      record.fault_field = record.fields.size();
      at = stop;
      return Parse::Done;
    }
    if (quote + 1 == stop && !at_end_) return Parse::NeedMore;  // a doubled quote may follow
    if (quote + 1 != stop && quote[1] == '"') {
      keep(quote + 1);
      piece = search = quote + 2;
      continue;
    }
    field = field_to(quote);
    lines += line_feeds(opening, quote);
    at = quote + 1;
    break;
  }
  if (at != stop && *at == '\r') {
    if (at + 1 == stop && !at_end_) return Parse::NeedMore;
    if (at + 1 != stop && at[1] == '\n') ++at;
  }
  if (at == stop || *at == separator_ || *at == '\n') return Parse::Done;
  // Text after the closing quote: the field is taken as it stands, up to the next separator.
  const char* separator = find_separator(at, stop, separator_);
  if (separator == stop && !at_end_) return Parse::NeedMore;
  field = {opening, static_cast<std::size_t>(separator - opening)};
  if (separator != stop && *separator == '\n' && field.ends_with('\r')) field.remove_suffix(1);
  if (record.fault == CsvFault::None) {
    record.fault = CsvFault::TextAfterQuote;
    record.fault_field = record.fields.size();
  }
  at = separator;
  return Parse::Done;
}

}  // namespace admission::import
