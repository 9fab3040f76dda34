// Reading the data files into the report's lists, and the lists' rows as cells.
#include "report/report_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <new>

#include "records/criteria_file.h"
#include "report/offer_lists.h"
#include "selection/merit_rank.h"

namespace admission::report {
namespace {

// A merit list's columns once offers have been made: the offer state in place of the seats.
constexpr Column merit_offer_columns[] = {
    applicant_columns[0], applicant_columns[1], applicant_columns[2],  applicant_columns[3],
    applicant_columns[4], applicant_columns[5], applicant_columns[6],  applicant_columns[7],
    applicant_columns[8], applicant_columns[9], applicant_columns[10], {"offer", "Offer", false},
};

constexpr Column criteria_columns[] = {
    {"stream", "Stream", false},
    {"required_percentage", "Required %", true},
    {"seats", "Seats", true},
};

void set_number(std::string& cell, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  cell.assign(digits, result.ptr);
}

// `doing` names what a shortage of memory stopped: "read", or "rank" for a merit list.
ApplicantList file_list(std::string title, const char* file_name, const char* doing = "read") {
  ApplicantList list;
  list.title = std::move(title);
  DataFile file(file_name, FileMode::ReadExisting);
  list.changed = file.last_changed();
  try {
    list.table = file.read_to_end();
  } catch (const std::bad_alloc&) {
    throw MemoryShortage(doing + (" " + std::string(file_name)));
  }
  return list;
}

// Each applicant's outcome, from one walk beside the eligibility files.
void add_outcomes(ApplicantList& list) {
  OutcomeMatcher matcher(list.changed);
  list.outcomes.reserve(list.size());
  for (const StudentRecord& record : list.table.records()) list.outcomes.push_back(matcher.next(record));
  const Verdict verdict = matcher.finish();
  for (std::size_t k = 0; k < list.outcomes.size(); ++k) {
    list.outcomes[k] = settled_outcome(list.outcomes[k], k, verdict);
  }
  // An empty register holds no applicant whose outcome could be out of date.
  list.allotment = list.empty() ? AllotmentState::UpToDate : verdict.state;
  list.changed = later(list.changed, matcher.last_changed());
}

std::string stream_title(const char* kind, const Stream& stream) {
  return std::string(kind) + ": " + stream.name;
}

// Sets the cells of a row, one after the other.
struct RowCells {
  std::vector<std::string>& cells;
  std::size_t at = 0;
  void number(std::int64_t value) { set_number(cells[at++], value); }
  void name(std::string_view name) { cells[at++].assign(name); }
  void text(const char* text) { cells[at++].assign(text); }
};

void fill_applicant(const ApplicantList& list, std::size_t row, std::vector<std::string>& cells) {
  cells.resize(list.ranked ? applicant_column_count : applicant_column_count - 2);
  RowCells row_cells{cells};
  visit_applicant_cells(applicant_row(list, row), list.ranked, row_cells);
  // Once offers are made, a merit list's last column tells the offer state instead of the seats.
  if (list.ranked && list.offers) cells.back() = list.offers->state_of(list.record(row));
}

}  // namespace

ApplicantList register_list() {
  ApplicantList list = file_list("Register", data_file::student);
  add_outcomes(list);
  return list;
}

ApplicantList allotment_list(const Stream& stream) {
  ApplicantList list = file_list(stream_title("Allotment list", stream), stream.eligibility_file);
  list.allotment = current_allotment_state();
  return list;
}

ApplicantList merit_list(const Stream& stream) {
  ApplicantList list = file_list(stream_title("Merit list", stream), stream.eligibility_file, "rank");
  list.ranked = true;
  list.allotment = current_allotment_state();
  // The same ranking the console program writes into the merit file, ties included.
  try {
    list.order = merit_order(list.table.records());
  } catch (const std::bad_alloc&) {
    throw MemoryShortage("rank " + std::string(stream.eligibility_file));
  } catch (const std::length_error&) {  // more records than positions can count
    throw MemoryShortage("rank " + std::string(stream.eligibility_file));
  }
  const Criteria criteria = read_criteria();
  list.seats = criteria.values.*stream.seats;
  list.required = criteria.values.*stream.required_marks;
  list.has_criteria = criteria.state == CriteriaState::Present;
  list.changed = later(list.changed, criteria.changed);
  try {
    list.offers = OfferStanding::read(stream);
  } catch (const ListError& error) {
    // The merit list is the allotment's, and stands without the offers: it is shown as it was.
    std::fprintf(stderr, "admission-report: the offers are not shown: %s\n", error.what());
  }
  return list;
}

Table applicant_table(const ApplicantList& list) {
  std::span<const Column> columns(applicant_columns);
  if (list.offers) columns = merit_offer_columns;
  if (!list.ranked) columns = columns.subspan(1, applicant_column_count - 2);
  return {columns, list.size(),
          [&list](std::size_t row, std::vector<std::string>& cells) { fill_applicant(list, row, cells); }};
}

std::optional<SeatLineTie> seat_line_tie(const ApplicantList& list) {
  if (!list.ranked || list.seats <= 0) return std::nullopt;
  const auto last_seat = static_cast<std::size_t>(list.seats) - 1;  // the position ranked `seats`
  const auto p = [&list](std::size_t row) { return list.percentage_at(row); };
  const std::size_t size = list.size();
  if (last_seat + 1 >= size || p(last_seat) != p(last_seat + 1)) return std::nullopt;
  // The merit order runs from the highest percentage down, so a tie group is one run of positions.
  std::size_t first = last_seat;
  while (first > 0 && p(first - 1) == p(last_seat)) --first;
  std::size_t last = last_seat + 1;
  while (last + 1 < size && p(last + 1) == p(last_seat)) ++last;
  return SeatLineTie{first + 1, last + 1, p(last_seat), list.seats};
}

std::uint64_t within_seats_count(const ApplicantList& list) {
  if (!list.ranked || list.seats <= 0) return 0;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(list.seats), list.size());
}

std::optional<FileTime> later(std::optional<FileTime> a, std::optional<FileTime> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

Criteria read_criteria() {
  Criteria criteria;
  criteria.state = read_criteria_file(criteria.values, &criteria.changed);
  return criteria;
}

Table criteria_table(const Criteria& criteria) {
  const std::size_t rows = criteria.state == CriteriaState::Present ? std::size(streams) : 0;
  return {criteria_columns, rows, [&criteria](std::size_t row, std::vector<std::string>& cells) {
            const Stream& stream = streams[row];
            cells.resize(3);
            cells[0].assign(stream.name);
            set_number(cells[1], criteria.values.*stream.required_marks);
            set_number(cells[2], criteria.values.*stream.seats);
          }};
}

}  // namespace admission::report
