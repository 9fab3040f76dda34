// The admission criteria. The criteria file is never created here: an office that wants the
// criteria kept across runs makes an empty "criteria" file once, and every entry fills it.
#include "records/criteria.h"

#include <cstdint>
#include <optional>
#include <string>

#include "history/history.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {
namespace {

// Each stream's requirement, then its seats, asked in the order of the streams. A prompt is
// written whole, since a read repeats the last text written after a line without a number.
bool ask_for(const std::string& prompt, std::int32_t& field) {
  write_text(prompt);
  std::optional<std::int32_t> value = read_number();
  if (!value) return false;
  field = *value;
  return true;
}

}  // namespace

void enter_criteria() {
  DataFile file(data_file::criteria, FileMode::ReadWriteExisting);
  CriteriaRecord& criteria = session().criteria;
  CriteriaRecord before = criteria;  // for the history: what the file held, where it holds them
  file.reread_first_record(&before, sizeof before);
  for (const Stream& stream : streams) {
    const std::string shouted(stream.shouted);
    // Cut short by the end of the input: the values typed so far count for this run only.
    if (!ask_for("\nEnter  the  required marks for " + shouted + " stream(in percentage)",
                 criteria.*stream.required_marks)) {
      return;
    }
    if (!ask_for("\nEnter  No. of Seats for " + shouted + " stream", criteria.*stream.seats)) return;
  }
  file.write_record(&criteria, sizeof criteria);
  history::criteria_entered(before, criteria, !file.failed());
}

CriteriaLoad load_criteria() { return load_criteria_file(session().criteria); }

void tell_missing_criteria(const CriteriaRecord& criteria) {
  bool all_zero = true;
  for (const Stream& stream : streams) all_zero = all_zero && criteria.*stream.required_marks == 0;
  tell_note(all_zero ? "there is no criteria file, so every requirement is 0; choice 1 sets them (for "
                       "this run only, until admission-setup makes the file that keeps them)"
                     : "there is no criteria file: the requirements in force count for this run only, "
                       "until admission-setup makes the file that keeps them");
}

void show_criteria() {
  const CriteriaLoad loaded = load_criteria();
  const CriteriaRecord& criteria = session().criteria;
  if (loaded == CriteriaLoad::Missing) tell_missing_criteria(criteria);
  for (const Stream& stream : streams) {
    write_text("\n ");
    write_text(stream.short_name);
    write_text(" : ");
    write_number(criteria.*stream.required_marks);
  }
}

}  // namespace admission
