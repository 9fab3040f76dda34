// Matching the register against the eligibility files, which the allotment pass fills with the
// granted applicants' records, in register order, with only `stream` changed.
#include "report/register_outcome.h"

#include <cstddef>

#include "selection/allotment_rule.h"

namespace admission::report {

OutcomeMatcher::OutcomeMatcher(std::optional<FileTime> register_changed) {
  // The pass puts its three files in place one rename after another, with this marker beside them
  // while it does: found now, it was killed between two renames (or is renaming at this moment).
  mixed_ = name_exists(data_file::eligibility_renaming);
  std::optional<FileTime> pass_time;  // the oldest of the three: when the pass wrote them at the latest
  for (std::size_t k = 0; k < std::size(streams); ++k) {
    Eligible& eligible = eligible_[k];
    eligible.file.emplace(streams[k].eligibility_file, FileMode::ReadExisting);
    const std::optional<FileTime> changed = eligible.file->last_changed();
    if (!changed) {
      all_present_ = false;
      continue;
    }
    if (!pass_time || *changed < *pass_time) pass_time = changed;
    if (!last_changed_ || *changed > *last_changed_) last_changed_ = changed;
    read_ahead(eligible);
  }
  register_newer_ = register_changed && pass_time && *register_changed > *pass_time;
}

void OutcomeMatcher::read_ahead(Eligible& eligible) {
  eligible.has_ahead = eligible.file->read_record(&eligible.ahead, sizeof eligible.ahead);
}

Outcome OutcomeMatcher::next(const StudentRecord& record) {
  const std::uint64_t position = position_++;
  const Stream* asked = stream_of(record.preference);
  if (asked == nullptr) return Outcome::NoStream;
  Eligible& eligible = eligible_[index_of(*asked)];
  if (!eligible.has_ahead || !is_granted_copy(eligible.ahead, record, *asked)) {
    rejected_since_last_grant_ = true;
    return Outcome::Rejected;
  }
  read_ahead(eligible);
  settled_ = position + 1;
  rejected_since_last_grant_ = false;
  return Outcome::Granted;
}

Verdict OutcomeMatcher::finish() const {
  if (!all_present_) return {AllotmentState::NoAllotment, 0};
  if (mixed_) return {AllotmentState::MixedPasses, 0};
  for (const Eligible& eligible : eligible_) {
    // A granted record that no applicant matched: not the register the pass read.
    if (eligible.has_ahead) return {AllotmentState::RegisterChanged, 0};
  }
  // Registration only appends, so everyone up to the last granted applicant was there at the
  // pass; those after may have been rejected by it or registered since, which the files cannot tell.
  if (register_newer_ && rejected_since_last_grant_) return {AllotmentState::RegisteredSince, settled_};
  return {AllotmentState::UpToDate, position_};
}

AllotmentState current_allotment_state() {
  DataFile students(data_file::student, FileMode::ReadExisting);
  OutcomeMatcher matcher(students.last_changed());
  StudentRecord record{};
  std::uint64_t registered = 0;
  while (students.read_record(&record, sizeof record)) {
    matcher.next(record);
    ++registered;
  }
  return told_state(matcher.finish().state, registered);
}

std::string_view outcome_text(Outcome outcome, const StudentRecord& record) {
  switch (outcome) {
    case Outcome::Granted: return stream_of(record.preference)->name;
    case Outcome::Rejected: return "rejected";
    case Outcome::NoStream: return "none";
    case Outcome::NotAllottedYet: return "not allotted yet";
  }
  return "none";
}

std::string_view out_of_date_notice(AllotmentState state) {
  switch (state) {
    case AllotmentState::UpToDate: return "";
    case AllotmentState::NoAllotment:
      return "the allotment is out of date: no allotment has been made here (an eligibility file is "
             "missing); choice 3 of admission brings it up to date";
    case AllotmentState::RegisteredSince:
      return "the allotment is out of date: applicants were registered after it; choice 3 of admission "
             "brings it up to date";
    case AllotmentState::RegisterChanged:
      return "the allotment is out of date: the register no longer matches the eligibility files; "
             "choice 3 of admission brings it up to date";
    case AllotmentState::MixedPasses:
      return "the allotment is out of date: its last pass was stopped while it put the eligibility files "
             "in place, so they may come from two passes; choice 3 of admission brings it up to date";
  }
  return "";
}

}  // namespace admission::report
