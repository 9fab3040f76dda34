// The student card, the block of lines that shows one applicant, and the register listing.
#pragma once

#include "records/records.h"

namespace admission {

// Shows name, roll, percentage and the stream applied for.
void show_student_card(const StudentRecord& record);
// Shows every applicant of the student file, one card and one pause at a time.
void list_registered_students();

}  // namespace admission
