// The report's lists as tables: the applicants of the register, an allotment list or a merit list,
// and the admission criteria, each read from the data files without writing any of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/criteria_file.h"
#include "records/records.h"
#include "report/register_outcome.h"
#include "selection/merit_rank.h"

namespace admission::report {

class OfferStanding;

// One column of a table: its CSV header name, its text header and how the text lines it up.
struct Column {
  std::string_view key;
  std::string_view label;
  bool numeric;        // right-aligned in the text format
  bool wraps = false;  // stored text of any width (a name): the one column a printed page may wrap
};

// A table whose rows are produced one at a time into reused cells, so that a million-row list
// never holds its text all at once. Cells are raw bytes; each format decides how to show them.
struct Table {
  std::span<const Column> columns;
  std::size_t rows = 0;
  std::function<void(std::size_t row, std::vector<std::string>& cells)> fill;
};

struct ApplicantList {
  std::string title;    // "Register", "Allotment list: Science", "Merit list: Science"
  bool ranked = false;  // a merit list: rows carry a rank and whether it falls within the seats
  // The file's records in file order and, for a merit list, their positions in rank order: the
  // list is never copied into its order, so that ten million records take their file's size and
  // four bytes each beside it.
  RecordTable table;
  PositionBuffer order;       // empty: the list is in file order
  std::int32_t seats = 0;     // the stream's seat count in the criteria file; 0 when there is none
  std::int32_t required = 0;  // a merit list: the stream's required percentage; 0 when there is none
  bool has_criteria = false;  // a merit list: whether the criteria file holds anything
  // The register: what the last allotment decided for each applicant.
  std::vector<Outcome> outcomes;
  // Whether the last allotment, which every list comes from, still holds for the register.
  AllotmentState allotment = AllotmentState::UpToDate;
  std::optional<FileTime> changed;  // the latest change to the files the list was read from
  // A merit list once admission-offers has made a round: each row shows its offer state in place
  // of whether it falls within the seats.
  std::shared_ptr<const OfferStanding> offers;

  std::size_t size() const { return table.size(); }
  bool empty() const { return table.empty(); }
  // The applicant at `row` of the list (0-based, in list order).
  const StudentRecord& record(std::size_t row) const {
    return order.size() == 0 ? table[row] : table[order[row]];
  }
  std::int32_t percentage_at(std::size_t row) const { return percentage(record(row)); }
};

// Thrown when a list cannot be read or ranked for want of memory; what() says what could not be
// done: "read student", "rank elig_sc".
class MemoryShortage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every whole record of the student file, in file order, with the outcome of the last allotment.
ApplicantList register_list();
// The stream's eligibility file, in file order.
ApplicantList allotment_list(const Stream& stream);
// The stream's eligibility file in the program's merit order, with the stream's seat count.
ApplicantList merit_list(const Stream& stream);

// The columns of an applicant table: a ranked list has all of them, any other list all but the
// first and the last. visit_applicant_cells gives the cells in this order.
inline constexpr Column applicant_columns[] = {
    {"rank", "Rank", true},
    {"name", "Name", false, true},
    {"roll", "Roll", true},
    {"eng", "Eng", true},
    {"math", "Math", true},
    {"science", "Sci", true},
    {"sst", "SST", true},
    {"language", "Lang", true},
    {"percentage", "Pct", true},
    {"preferred_stream", "Preferred", false},
    {"allotted_stream", "Allotted", false},
    {"within_seats", "In seats", false},
};
inline constexpr std::size_t applicant_column_count = std::size(applicant_columns);

// The table view of a list; it refers to the list, which must outlive it.
Table applicant_table(const ApplicantList& list);

// Whether the applicant ranked `rank` (1-based) has a seat: seats of 0 or less give none.
constexpr bool within_seats(std::uint64_t rank, std::int32_t seats) {
  return seats > 0 && rank <= static_cast<std::uint64_t>(seats);
}

// One row of an applicant table as values: what its cells show, before any format writes them.
// The texts but the name are static strings, ended by a zero, that live as long as the program.
struct ApplicantRow {
  std::uint64_t rank = 0;  // 1-based; a ranked list's first column
  std::string_view name;
  // roll, eng, math, science, sst, language, percentage
  std::array<std::int32_t, 7> numbers{};
  const char* preferred_stream = "";
  const char* allotted_stream = "";
  const char* within_seats = "";  // "yes" or "no"; a ranked list's last column
};

// Hands each cell of a row to `cells` in the order of applicant_columns: cells.number() with the
// rank and the numbers, cells.name() with the name, cells.text() with the other texts. A row is any
// type with ApplicantRow's fields, so that a format may hand on texts it has made its own.
template <class Row, class Cells>
void visit_applicant_cells(const Row& values, bool ranked, Cells& cells) {
  if (ranked) cells.number(static_cast<std::int64_t>(values.rank));
  cells.name(values.name);
  for (const std::int32_t number : values.numbers) cells.number(number);
  cells.text(values.preferred_stream);
  cells.text(values.allotted_stream);
  if (ranked) cells.text(values.within_seats);
}

inline ApplicantRow applicant_row(const ApplicantList& list, std::size_t row) {
  const StudentRecord& record = list.record(row);
  ApplicantRow values;
  values.rank = row + 1;
  values.name = name_of(record);
  values.numbers = {record.roll, record.eng,      record.math,       record.science,
                    record.sst,  record.language, percentage(record)};
  values.preferred_stream = stream_name(record.preference);
  values.allotted_stream = list.outcomes.empty() ? stream_name(allotted_stream(record))
                                                 : outcome_text(list.outcomes[row], record).data();
  values.within_seats = within_seats(values.rank, list.seats) ? "yes" : "no";
  return values;
}

// Applicants of one percentage ranked both at the seat count and just after it: the office must
// settle who takes the last seat.
struct SeatLineTie {
  std::uint64_t first_rank;
  std::uint64_t last_rank;
  std::int32_t percentage;
  std::int32_t seats;
};
std::optional<SeatLineTie> seat_line_tie(const ApplicantList& list);
// How many of a merit list's applicants are ranked within the seats.
std::uint64_t within_seats_count(const ApplicantList& list);

// The later of two change times, either of which may be unknown.
std::optional<FileTime> later(std::optional<FileTime> a, std::optional<FileTime> b);

struct Criteria {
  CriteriaState state = CriteriaState::Missing;
  // The file's first 24 bytes over an all-zero record, read as the program reads them.
  CriteriaRecord values{};
  std::optional<FileTime> changed;
};

Criteria read_criteria();
// Rows stream, required percentage, seats for Science, Commerce and Arts; no rows unless present.
Table criteria_table(const Criteria& criteria);

}  // namespace admission::report
