// The allotment decision: one applicant against one set of criteria.
#include "selection/allotment.h"

#include <gtest/gtest.h>

#include <limits>

namespace admission {
namespace {

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

StudentRecord applicant(std::int32_t mark_total, std::int32_t preference, std::int32_t stream = -1) {
  StudentRecord record{};
  record.eng = mark_total;  // the other four marks are zero
  record.preference = preference;
  record.stream = stream;
  return record;
}

TEST(DecidedStream, GrantsThePreferredStreamWhenThePercentageReachesItsRequirement) {
  const CriteriaRecord criteria{60, 50, 40, 0, 0, 0};  // seats of 0 stop no grant
  struct Case {
    std::int32_t mark_total;
    std::int32_t preference;
    std::int32_t stream_before;
    std::int32_t decided;
  };
  const Case cases[] = {
      {300, 1, -1, 1},      // 60% against 60: granted
      {299, 1, -1, 0},      // 59%: rejected
      {250, 2, -1, 2},      // 50% against Commerce's 50
      {249, 2, -1, 0},      //
      {200, 3, -1, 3},      // 40% against Arts's 40
      {199, 3, 2, 0},       // a stale stream does not decide
      {500, 0, -1, -1},     // no stream asked for: neither granted nor rejected
      {500, 4, 2, -1},      // a stale stream is reset for an unknown preference
      {500, -1, 3, -1},     //
      {int_max, 7, 1, -1},  //
      {-5, 3, -1, 0},       // a negative percentage against a positive requirement
      {int_min, 1, -1, 0},  //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decided_stream(applicant(c.mark_total, c.preference, c.stream_before), criteria), c.decided)
        << "marks " << c.mark_total << ", preference " << c.preference;
  }
}

TEST(DecidedStream, ComparesAgainstEachStreamsOwnRequirement) {
  const StudentRecord science = applicant(250, 1);  // 50%
  EXPECT_EQ(decided_stream(science, {50, 99, 99, 0, 0, 0}), 1);
  EXPECT_EQ(decided_stream(science, {51, 0, 0, 0, 0, 0}), 0);
  // Zero criteria, as with no criteria file: every percentage of 0 or more is granted.
  EXPECT_EQ(decided_stream(applicant(0, 2), {}), 2);
  EXPECT_EQ(decided_stream(applicant(-1, 2), {}), 2);  // -1 / 5 truncates to 0
  EXPECT_EQ(decided_stream(applicant(-5, 2), {}), 0);
  // Requirements outside 0..100 are compared as they stand.
  EXPECT_EQ(decided_stream(applicant(750, 3), {0, 0, 150, 0, 0, 0}), 3);
  EXPECT_EQ(decided_stream(applicant(-50, 3), {0, 0, -5, 0, 0, 0}), 0);
  EXPECT_EQ(decided_stream(applicant(-25, 3), {0, 0, -5, 0, 0, 0}), 3);
}

}  // namespace
}  // namespace admission
