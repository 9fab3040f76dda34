// The record formats, the streams and their files. The file layer that reads and writes them:
// data_file.h (the data files), file_access.h (the system's file functions), shared_file.h (the
// register's lock and journal), replace_file.h, entry_watch.h, file_problems.h and signals.h.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace admission {

static_assert(std::endian::native == std::endian::little,
              "records are stored as little-endian memory images");

// One applicant, 52 bytes on disk.
struct StudentRecord {
  char name[20];  // up to 19 bytes and a zero; bytes after the zero are left over from earlier use
  std::int32_t roll;
  std::int32_t eng;
  std::int32_t math;
  std::int32_t science;
  std::int32_t sst;
  std::int32_t language;
  std::int32_t preference;  // the StreamCode asked for, as typed
  std::int32_t stream;      // the StreamCode allotted
};
static_assert(sizeof(StudentRecord) == 52);
static_assert(offsetof(StudentRecord, roll) == 20);
static_assert(offsetof(StudentRecord, eng) == 24);
static_assert(offsetof(StudentRecord, math) == 28);
static_assert(offsetof(StudentRecord, science) == 32);
static_assert(offsetof(StudentRecord, sst) == 36);
static_assert(offsetof(StudentRecord, language) == 40);
static_assert(offsetof(StudentRecord, preference) == 44);
static_assert(offsetof(StudentRecord, stream) == 48);

// The admission criteria, 24 bytes on disk: the required percentages, then the seats.
struct CriteriaRecord {
  std::int32_t sc_marks;
  std::int32_t com_marks;
  std::int32_t art_marks;
  std::int32_t sc_seats;
  std::int32_t com_seats;
  std::int32_t art_seats;
};
static_assert(sizeof(CriteriaRecord) == 24);
static_assert(offsetof(CriteriaRecord, sc_marks) == 0);
static_assert(offsetof(CriteriaRecord, com_marks) == 4);
static_assert(offsetof(CriteriaRecord, art_marks) == 8);
static_assert(offsetof(CriteriaRecord, sc_seats) == 12);
static_assert(offsetof(CriteriaRecord, com_seats) == 16);
static_assert(offsetof(CriteriaRecord, art_seats) == 20);

enum class StreamCode : std::int32_t { NotAssigned = -1, Nill = 0, Science = 1, Commerce = 2, Arts = 3 };

constexpr std::int32_t code(StreamCode stream) { return static_cast<std::int32_t>(stream); }

// Everything the programs know about one of the three streams. The code is also the number the
// user types to choose the stream, at registration and at the list menus.
struct Stream {
  StreamCode code;
  const char* name;             // "Science": the card, the reports
  std::string_view word;        // "science": how the tools' command lines and files name it
  std::string_view shouted;     // "SCIENCE": the criteria prompts
  std::string_view short_name;  // "Sc": the display of the criteria
  const char* eligibility_file;
  const char* merit_file;
  std::int32_t CriteriaRecord::*required_marks;
  std::int32_t CriteriaRecord::*seats;
};

inline constexpr Stream streams[] = {
    {StreamCode::Science, "Science", "science", "SCIENCE", "Sc", "elig_sc", "sell_sc",
     &CriteriaRecord::sc_marks, &CriteriaRecord::sc_seats},
    {StreamCode::Commerce, "Commerce", "commerce", "COMMERCE", "Com", "eligcom", "sellcom",
     &CriteriaRecord::com_marks, &CriteriaRecord::com_seats},
    {StreamCode::Arts, "Arts", "arts", "ARTS", "Arts", "eligart", "sellart", &CriteriaRecord::art_marks,
     &CriteriaRecord::art_seats},
};

// The stream of code 1, 2 or 3; null for any other code.
constexpr const Stream* stream_of(std::int32_t stream_code) {
  for (const Stream& stream : streams) {
    if (code(stream.code) == stream_code) return &stream;
  }
  return nullptr;
}

// The stream's place in `streams`, for tables kept per stream.
inline std::size_t index_of(const Stream& stream) { return static_cast<std::size_t>(&stream - streams); }

// The stream whose word is `word` in any case ("arts", "Arts", "ARTS"); null for any other text.
const Stream* stream_named(std::string_view word);

// The truncated mean of the five marks. The sum is taken in 64 bits, so every input is exact.
inline std::int32_t percentage(const StudentRecord& record) {
  const std::int64_t sum =
      std::int64_t{record.eng} + record.math + record.science + record.sst + record.language;
  return static_cast<std::int32_t>(sum / 5);
}
// The display text of a stream code; "None" for codes outside -1..3.
const char* stream_name(std::int32_t stream_code);
inline std::int32_t allotted_stream(const StudentRecord& record) { return record.stream; }

// The name's bytes before its terminator, never past the field's 20 bytes.
inline std::string_view name_of(const StudentRecord& record) {
  const char* end = std::find(record.name, record.name + sizeof record.name, '\0');
  return {record.name, static_cast<std::size_t>(end - record.name)};
}
// Stores at most 19 bytes of a typed name and its terminator, never cutting a UTF-8 sequence in
// two; the field's bytes after the terminator keep what they held. Returns the bytes kept, so that
// a caller can tell a cut name from a whole one.
std::size_t store_name(std::string_view typed, StudentRecord& record);

namespace data_file {
inline constexpr const char* criteria = "criteria";
inline constexpr const char* student = "student";
// Stands beside the eligibility files only while an allotment pass renames its three new ones into
// place: found at any other time, the pass was killed between the renames, and the three may come
// from two passes.
inline constexpr const char* eligibility_renaming = "elig.renaming";
}  // namespace data_file

}  // namespace admission
