// The allotment pass: each applicant gets the preferred stream when the percentage reaches it.
#pragma once

#include "records/criteria_file.h"
#include "records/records.h"
#include "selection/allotment_rule.h"

namespace admission {

// Loads `criteria` as the file holds them now, then decides the applicant from them by setting its
// stream; criteria that are there but cannot be read decide nothing, and the record is left as it
// was.
CriteriaLoad allot_stream(StudentRecord& record, CriteriaReader& reader, CriteriaRecord& criteria);
// Decides every applicant of the student file and refills the three eligibility files.
void allot_streams();

}  // namespace admission
