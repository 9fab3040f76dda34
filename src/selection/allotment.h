// The allotment pass: each applicant gets the preferred stream when the percentage reaches it.
#pragma once

#include <cstdint>

#include "records/criteria.h"
#include "records/records.h"

namespace admission {

// Whether a percentage reaches the stream's requirement: what grants an applicant the stream.
inline bool reaches_requirement(std::int32_t percentage, const CriteriaRecord& criteria,
                                const Stream& stream) {
  return percentage >= criteria.*stream.required_marks;
}
// The stream that `record` is allotted under `criteria`: the preferred stream when the percentage
// reaches its requirement, Nill when it falls short, NotAssigned when no stream was asked for.
std::int32_t decided_stream(const StudentRecord& record, const CriteriaRecord& criteria);
// Loads the criteria as the file holds them now, then decides the applicant by setting its stream.
void allot_stream(StudentRecord& record, CriteriaReader& criteria);
// Decides every applicant of the student file and refills the three eligibility files.
void allot_streams();

}  // namespace admission
