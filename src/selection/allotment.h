// The allotment pass: each applicant gets the preferred stream when the percentage reaches it.
#pragma once

#include "records/records.h"

namespace admission {

// Decides one applicant against freshly loaded criteria by setting its stream.
void allot_stream(StudentRecord& record);
// Decides every applicant of the student file and refills the three eligibility files.
void allot_streams();

}  // namespace admission
