// The picture of one stream: how the percentages of everyone who asked for it are spread, what
// the last allotment made of them, and where the stream's requirement and last seat fall.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "records/records.h"
#include "report/report_table.h"

namespace admission::report {

enum class ChartPart { Granted, Rejected, NotAllottedYet };
inline constexpr std::size_t chart_parts = 3;

// One bar: the applicants whose percentage lies in [low, high], by outcome.
struct ChartBin {
  std::int32_t low;
  std::int32_t high;
  std::array<std::uint64_t, chart_parts> counts{};  // indexed by ChartPart
  std::uint64_t total() const { return counts[0] + counts[1] + counts[2]; }
};

// Bars of five points from 0 to 100 (the last one 95 to 100), with one bar below 0 and one above
// 100 only when someone falls there, since marks are stored as typed.
inline constexpr std::int32_t chart_bin_width = 5;

struct StreamChart {
  const Stream* stream = nullptr;
  std::vector<ChartBin> bins;  // in order of percentage
  bool has_criteria = false;
  std::int32_t required = 0;
  std::int32_t seats = 0;
  // The percentage of the applicant ranked at the last seat, when the seats run out within the
  // merit list; none when there are no seats or enough for everyone granted.
  std::optional<std::int32_t> last_seat;
  std::uint64_t granted_in_merit_list = 0;
  AllotmentState allotment = AllotmentState::UpToDate;
  std::optional<FileTime> changed;  // the register's and the eligibility files' latest change
  std::uint64_t total(ChartPart part) const;
  std::uint64_t total() const;
};

// Reads the register once beside the eligibility files; `merit` is the stream's merit list.
StreamChart stream_chart(const Stream& stream, const ApplicantList& merit);

}  // namespace admission::report
