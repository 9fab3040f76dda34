// The admission criteria: the percentage each stream requires and its seats.
#pragma once

#include "records/criteria_file.h"
#include "records/records.h"

namespace admission {

// Asks for the six values, sets the current criteria and stores them in the criteria file, when
// that file exists.
void enter_criteria();
// Replaces the current criteria with the criteria file's first 24 bytes, as far as it holds them.
CriteriaLoad load_criteria();
// The note told when there is no criteria file, worded by the criteria in force.
void tell_missing_criteria(const CriteriaRecord& criteria);
// Loads the criteria and shows the three required percentages.
void show_criteria();

}  // namespace admission
