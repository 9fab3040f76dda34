// What the last allotment pass decided for each applicant of the register. The pass never writes
// the register; it copies each granted record into its stream's eligibility file, in register
// order, so walking the register beside the three eligibility files tells every outcome in one
// pass and constant memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "records/data_file.h"
#include "records/records.h"

namespace admission::report {

enum class Outcome : std::uint8_t {
  Granted,         // the preferred stream: the record is in that stream's eligibility file
  Rejected,        // a stream was asked for and the pass did not grant it
  NoStream,        // no stream asked for: the pass decides nothing
  NotAllottedYet,  // registered after the last pass, or the files no longer tell
};

enum class AllotmentState {
  UpToDate,
  NoAllotment,      // an eligibility file is missing: no pass has filled this folder
  RegisteredSince,  // the register changed after the pass, so its last applicants may be new
  RegisterChanged,  // the eligibility files hold records that the register does not, in its order
  MixedPasses,      // a pass was killed while it put its files in place: they may be of two passes
};

// What finish() has found out about the whole register.
struct Verdict {
  AllotmentState state = AllotmentState::UpToDate;
  // How many applicants, from the first, keep the outcome next() gave them; after those, an
  // applicant who asked for a stream is not allotted yet.
  std::uint64_t settled = 0;
};

// Fed the register's records in order, one at a time.
class OutcomeMatcher {
 public:
  // Opens the three eligibility files; `register_changed` is when the student file last changed.
  explicit OutcomeMatcher(std::optional<FileTime> register_changed);

  // The outcome as far as it is known at this applicant: one not found in the eligibility file
  // is Rejected until finish() tells whether the pass saw it at all.
  Outcome next(const StudentRecord& record);
  Verdict finish() const;
  // The latest change to the eligibility files; none when there are none.
  std::optional<FileTime> last_changed() const { return last_changed_; }

 private:
  struct Eligible {
    std::optional<DataFile> file;
    StudentRecord ahead{};  // the next record of the file, not yet matched
    bool has_ahead = false;
  };
  void read_ahead(Eligible& eligible);

  std::array<Eligible, std::size(streams)> eligible_;
  bool all_present_ = true;
  bool mixed_ = false;           // the pass's marker of its renames stands: the files may be of two passes
  bool register_newer_ = false;  // the register changed after the pass wrote the files
  std::optional<FileTime> last_changed_;
  std::uint64_t position_ = 0;
  std::uint64_t settled_ = 0;  // applicants up to the last one granted
  bool rejected_since_last_grant_ = false;
};

// The outcome an applicant is shown with, once the verdict is in.
inline Outcome settled_outcome(Outcome provisional, std::uint64_t position, const Verdict& verdict) {
  if (provisional == Outcome::NoStream || position < verdict.settled) return provisional;
  return Outcome::NotAllottedYet;
}

// "Science" for a granted applicant, "rejected", "none" or "not allotted yet": a static string,
// ended by a zero.
std::string_view outcome_text(Outcome outcome, const StudentRecord& record);

// The line said once above the register when its outcomes are not all known; empty when they are.
std::string_view out_of_date_notice(AllotmentState state);

// The state of the last allotment against `registered` applicants, as a list tells it: a folder
// with no applicant and no allotment has nothing out of date.
inline AllotmentState told_state(AllotmentState state, std::uint64_t registered) {
  return state == AllotmentState::NoAllotment && registered == 0 ? AllotmentState::UpToDate : state;
}

// Whether the eligibility files still hold the allotment of the register as it is now, from one walk
// of the register beside them, for the lists that are read from those files alone.
AllotmentState current_allotment_state();

}  // namespace admission::report
