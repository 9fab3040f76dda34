// Counting a stream's applicants into bars, in one pass over the register beside the eligibility
// files. An applicant not granted is held apart until the register's end tells whether the last
// allotment saw it, as the register list does.
#include "report/stream_chart.h"
#include "records/data_file.h"

#include <limits>

namespace admission::report {
namespace {

// The division also fixes the bar indexes: 0 is below 0, 1 to main_bins are the main bars and
// main_bins + 1 is above 100.
constexpr std::size_t main_bins = 100 / chart_bin_width;  // 0-4 ... 95-100

// All bars a chart can have: below 0, the main ones, above 100.
std::vector<ChartBin> every_bin() {
  std::vector<ChartBin> bins;
  bins.push_back({std::numeric_limits<std::int32_t>::min(), -1, {}});
  for (std::size_t k = 0; k < main_bins; ++k) {
    const auto low = static_cast<std::int32_t>(k) * chart_bin_width;
    // Both ends are inclusive. The last main bar is one wider, as it takes 100 too.
    bins.push_back({low, k + 1 == main_bins ? 100 : low + chart_bin_width - 1, {}});
  }
  bins.push_back({101, std::numeric_limits<std::int32_t>::max(), {}});
  return bins;
}

// Must agree with the order of every_bin. With bars of five, 47 gives 1 + 9 = 10, the bar 45-49;
// 100 would give 20 and is held to 19, so it lands in 95-100.
std::size_t index_in_every_bin(std::int32_t p) {
  if (p < 0) return 0;
  if (p > 100) return main_bins + 1;
  return 1 + std::min(static_cast<std::size_t>(p / chart_bin_width), main_bins - 1);
}

// Moves counts rather than copying them: the source is zeroed, so a later call adds nothing twice.
// `into` and `from` may be the same bars only if the two parts differ, or the counts would be
// lost. Both must still have the full set of bars.
void add(std::vector<ChartBin>& into, std::vector<ChartBin>& from, ChartPart from_part, ChartPart part) {
  for (std::size_t k = 0; k < into.size(); ++k) {
    auto& source = from[k].counts[static_cast<std::size_t>(from_part)];
    into[k].counts[static_cast<std::size_t>(part)] += source;
    source = 0;
  }
}

}  // namespace

std::uint64_t StreamChart::total(ChartPart part) const {
  std::uint64_t sum = 0;
  for (const ChartBin& bin : bins) sum += bin.counts[static_cast<std::size_t>(part)];
  return sum;
}

std::uint64_t StreamChart::total() const {
  return total(ChartPart::Granted) + total(ChartPart::Rejected) + total(ChartPart::NotAllottedYet);
}

StreamChart stream_chart(const Stream& stream, const ApplicantList& merit) {
  StreamChart chart;
  chart.stream = &stream;
  chart.has_criteria = merit.has_criteria;
  chart.required = merit.required;
  chart.seats = merit.seats;
  chart.granted_in_merit_list = merit.size();
  // Set only when someone is ranked past the seats: with 3 seats among 7 applicants it is the
  // percentage at row 2.
  if (merit.seats > 0 && static_cast<std::uint64_t>(merit.seats) < merit.size()) {
    chart.last_seat = merit.percentage_at(static_cast<std::size_t>(merit.seats) - 1);
  }

  std::vector<ChartBin> bins = every_bin();
  std::vector<ChartBin> undecided = every_bin();  // not granted, since the last grant of any stream
  bool any_undecided = false;
  DataFile students(data_file::student, FileMode::ReadExisting);
  OutcomeMatcher matcher(students.last_changed());
  StudentRecord record{};
  while (students.read_record(&record, sizeof record)) {
    // The matcher is given each register record in file order, before other streams are skipped,
    // because a grant in any stream settles those waiting.
    const Outcome outcome = matcher.next(record);
    // Everyone before a granted applicant was there when the allotment ran.
    if (outcome == Outcome::Granted && any_undecided) {
      add(bins, undecided, ChartPart::Rejected, ChartPart::Rejected);
      any_undecided = false;
    }
    if (record.preference != code(stream.code)) continue;
    ChartBin& bin = (outcome == Outcome::Granted ? bins : undecided)[index_in_every_bin(percentage(record))];
    // In `undecided` the Rejected part only means not granted; the moves before and after the
    // loop's end decide what it becomes.
    bin.counts[static_cast<std::size_t>(outcome == Outcome::Granted ? ChartPart::Granted
                                                                    : ChartPart::Rejected)]++;
    any_undecided = any_undecided || outcome != Outcome::Granted;
  }
  const Verdict verdict = matcher.finish();
  chart.allotment = verdict.state;
  chart.changed = later(students.last_changed(), matcher.last_changed());
  switch (verdict.state) {
    // The allotment saw the whole register, so those after the last grant were rejected as well.
    case AllotmentState::UpToDate: add(bins, undecided, ChartPart::Rejected, ChartPart::Rejected); break;
    case AllotmentState::RegisteredSince:
      // Only those after the last grant are in doubt, and they count as not allotted yet;
      // rejections already settled stay.
      add(bins, undecided, ChartPart::Rejected, ChartPart::NotAllottedYet);
      break;
    case AllotmentState::NoAllotment:
    case AllotmentState::RegisterChanged:
    case AllotmentState::MixedPasses:
      // No allotment holds for this register, so grants and rejections alike are folded into not
      // allotted yet and the chart shows one part.
      add(bins, undecided, ChartPart::Rejected, ChartPart::NotAllottedYet);
      add(bins, bins, ChartPart::Granted, ChartPart::NotAllottedYet);
      add(bins, bins, ChartPart::Rejected, ChartPart::NotAllottedYet);
      break;
  }
  // Both ends are looked at after the last move and before either bar is removed. Main bars stay
  // even when empty, so the scale from 0 to 100 has no gaps.
  const bool below = bins.front().total() > 0;
  const bool above = bins.back().total() > 0;
  if (!above) bins.pop_back();
  if (!below) bins.erase(bins.begin());
  chart.bins = std::move(bins);
  return chart;
}

}  // namespace admission::report
