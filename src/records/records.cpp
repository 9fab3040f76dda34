// Record computations: the percentage, the names of streams and of applicants.
#include "records/records.h"

#include <algorithm>

namespace admission {

// The table of streams is asked first; the switch names only codes it lacks, and an unknown code
// gives "None".
const char* stream_name(std::int32_t stream_code) {
  if (const Stream* stream = stream_of(stream_code)) return stream->name;
  switch (stream_code) {
    case code(StreamCode::NotAssigned): return "Not assigned";
    case code(StreamCode::Nill): return "Nill";
    default: return "None";
  }
}

namespace {

char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first, since std::equal is given no end for b and would read past a
// shorter one.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower_case(x) == lower_case(y); });
}

}  // namespace

// The screens spell the streams "Science" and "SCIENCE"; a person copying either is understood.
const Stream* stream_named(std::string_view word) {
  for (const Stream& stream : streams) {
    if (same_ignoring_case(stream.word, word)) return &stream;
  }
  return nullptr;
}

// Returns the bytes kept; fewer than typed.size() means the name was cut. One byte of the field is
// held back for the terminator.
std::size_t store_name(std::string_view typed, StudentRecord& record) {
  constexpr std::size_t name_limit = sizeof record.name - 1;
  const auto is_continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
  std::size_t cut = std::min(typed.size(), name_limit);
  // Only a cut name has a byte at typed[cut]. If that is the A9 of "é" (C3 A9), the cut steps back
  // once and drops C3 too, so no half character is stored.
  if (cut < typed.size()) {
    while (cut > 0 && is_continuation(typed[cut])) --cut;
  }
  std::copy_n(typed.data(), cut, record.name);
  // Bytes after the terminator keep what the record held before.
  record.name[cut] = '\0';
  return cut;
}

}  // namespace admission
