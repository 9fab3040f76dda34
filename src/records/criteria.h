// The admission criteria: the percentage each stream requires and its seats.
#pragma once

#include "records/records.h"

namespace admission {

// The criteria in force for the whole run; zero at start.
CriteriaRecord& current_criteria();

// Asks for the six values and stores them in the criteria file, when that file exists.
void enter_criteria();
// Replaces the current criteria with the criteria file's first 24 bytes, as far as it holds them.
void load_criteria();
// While one lives, load_criteria rereads the criteria file through one open file rather than
// opening it afresh each time, for the allotment pass that loads the criteria before every one of
// possibly a million decisions. Values written into the file meanwhile are seen all the same; a
// file that is missing is looked for again at every load.
class CriteriaPass {
 public:
  CriteriaPass();
  ~CriteriaPass();
  CriteriaPass(const CriteriaPass&) = delete;
  CriteriaPass& operator=(const CriteriaPass&) = delete;
};

// Loads the criteria and shows the three required percentages.
void show_criteria();

}  // namespace admission
