// The admission criteria: the percentage each stream requires and its seats.
#pragma once

#include "records/criteria_file.h"
#include "records/records.h"

namespace admission {

// Asks for the six values, sets the current criteria and stores them in the criteria file, when
// that file exists.
void enter_criteria();
// Replaces the current criteria with the criteria file's first 24 bytes, as far as it holds them.
void load_criteria();
// Loads the criteria and shows the three required percentages.
void show_criteria();

}  // namespace admission
