// The allotment pass: each applicant gets the preferred stream when the percentage reaches it.
#pragma once

#include <cstdint>

#include "records/criteria.h"
#include "records/records.h"

namespace admission {

// The stream that `record` is allotted under `criteria`: the preferred stream when the percentage
// reaches its requirement, Nill when it falls short, NotAssigned when no stream was asked for.
std::int32_t decided_stream(const StudentRecord& record, const CriteriaRecord& criteria);
// Loads the criteria as the file holds them now, then decides the applicant by setting its stream;
// criteria that are there but cannot be read decide nothing, and the record is left as it was.
CriteriaLoad allot_stream(StudentRecord& record, CriteriaReader& criteria);
// Decides every applicant of the student file and refills the three eligibility files.
void allot_streams();

}  // namespace admission
