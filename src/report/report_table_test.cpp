// The seat line of a merit list: which applicants tie across the last seat.
#include "report/report_table.h"

#include "support/record_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace admission::report {
namespace {

// One list and its seat count; `ranks` is nullopt where no tie may be reported.
struct TieCase {
  const char* title;
  std::vector<std::int32_t> percentages;  // in merit order
  std::int32_t seats;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> ranks;  // first and last rank of the tie
};

// `order` stays empty, so record() reads the table in file order and the percentages must be given
// highest first. Five equal marks make each applicant's percentage the number given.
ApplicantList merit_of(const std::vector<std::int32_t>& percentages, std::int32_t seats) {
  ApplicantList list;
  list.ranked = true;
  std::vector<StudentRecord> records(percentages.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    records[k].eng = records[k].math = records[k].science = records[k].sst = records[k].language =
        percentages[k];
  }
  list.table = table_of(records);
  list.seats = seats;
  return list;
}

// In the first case the third seat is at position 2 and holds 78, as does position 3. The search
// stops at 80 going up and at 70 going down, which leaves positions 2 to 5, ranks 3 to 6.
TEST(SeatLine, FindsTheTieGroupSpanningTheLastSeat) {
  const TieCase cases[] = {
      {"tie across the line", {90, 80, 78, 78, 78, 78, 70}, 3, std::pair<std::uint64_t, std::uint64_t>{3, 6}},
      {"tie starting at the line", {90, 78, 78}, 2, std::pair<std::uint64_t, std::uint64_t>{2, 3}},
      {"whole list tied", {5, 5, 5, 5}, 1, std::pair<std::uint64_t, std::uint64_t>{1, 4}},
      {"tie ending exactly at the line", {90, 78, 78, 70}, 3, std::nullopt},
      {"tie starting just after the line", {90, 78, 78}, 1, std::nullopt},
      {"seats equal to the list", {78, 78}, 2, std::nullopt},
      {"seats larger than the list", {78, 78}, 5, std::nullopt},
      {"no seats", {78, 78}, 0, std::nullopt},
      {"negative seats", {78, 78}, -1, std::nullopt},
      {"empty list", {}, 3, std::nullopt},
  };
  for (const TieCase& c : cases) {
    const std::optional<SeatLineTie> tie = seat_line_tie(merit_of(c.percentages, c.seats));
    // ASSERT ends the test at a mismatch, so `ranks` is not dereferenced below when the case has
    // none.
    ASSERT_EQ(tie.has_value(), c.ranks.has_value()) << c.title;
    if (!tie) continue;
    EXPECT_EQ(tie->first_rank, c.ranks->first) << c.title;
    EXPECT_EQ(tie->last_rank, c.ranks->second) << c.title;
    EXPECT_EQ(tie->seats, c.seats) << c.title;
    // Ranks are 1-based and the vector is 0-based, hence the subtraction.
    EXPECT_EQ(tie->percentage, c.percentages[tie->first_rank - 1]) << c.title;
  }
}

TEST(SeatLine, WithinSeatsNeedsAPositiveCountAndARankNotAboveIt) {
  EXPECT_TRUE(within_seats(1, 1));
  EXPECT_TRUE(within_seats(30, 30));
  EXPECT_FALSE(within_seats(31, 30));
  EXPECT_FALSE(within_seats(1, 0));
  EXPECT_FALSE(within_seats(1, -5));
}

// Ranked, this list would tie at ranks 1 and 2, so clearing the flag is the only thing that can
// remove the tie.
TEST(SeatLine, OnlyMeritListsHaveOne) {
  ApplicantList list = merit_of({78, 78}, 1);
  list.ranked = false;
  EXPECT_FALSE(seat_line_tie(list));
}

}  // namespace
}  // namespace admission::report
