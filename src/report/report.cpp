// Putting a report together: title lines, the table and, for merit lists, the seat line.
#include "report/report.h"

#include <string>

#include "report/csv.h"
#include "report/report_table.h"
#include "report/text_table.h"

namespace admission::report {
namespace {

std::string count_of(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " applicant" : " applicants");
}

std::string seat_line(const SeatLineTie& tie) {
  return "ranks " + std::to_string(tie.first_rank) + " to " + std::to_string(tie.last_rank) + " share " +
         std::to_string(tie.percentage) + "% across the seat line of " + std::to_string(tie.seats) + "\n";
}

void write_applicants_text(const ApplicantList& list, Output& out) {
  if (list.records.empty()) {
    out.append(list.title + " is empty\n");
    return;
  }
  out.append(list.title + " (" + count_of(list.records.size()) + ")\n");
  write_text_table(applicant_table(list), out);
  if (const std::optional<SeatLineTie> tie = seat_line_tie(list)) out.append(seat_line(*tie));
}

void write_criteria_text(const Criteria& criteria, Output& out) {
  switch (criteria.state) {
    case CriteriaState::Missing: out.append("Admission criteria: there is no criteria file\n"); return;
    case CriteriaState::Empty: out.append("Admission criteria: the criteria file is empty\n"); return;
    case CriteriaState::Present: break;
  }
  out.append("Admission criteria\n");
  write_text_table(criteria_table(criteria), out);
}

ApplicantList applicants(const Request& request) {
  switch (request.list) {
    case ListName::Allotment: return allotment_list(*request.stream);
    case ListName::Merit: return merit_list(*request.stream);
    case ListName::Register:
    case ListName::Criteria: break;
  }
  return register_list();
}

}  // namespace

void write_report(const Request& request, bool text, Output& out) {
  if (request.list == ListName::Criteria) {
    const Criteria criteria = read_criteria();
    if (text) {
      write_criteria_text(criteria, out);
    } else {
      write_csv(criteria_table(criteria), out);
    }
    return;
  }
  const ApplicantList list = applicants(request);
  if (text) {
    write_applicants_text(list, out);
  } else {
    write_csv(applicant_table(list), out);
  }
}

}  // namespace admission::report
