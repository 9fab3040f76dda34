// The admission criteria: the percentage each stream requires and its seats.
#pragma once

#include "records/records.h"

namespace admission {

// Asks for the six values, sets the current criteria and stores them in the criteria file, when
// that file exists.
void enter_criteria();
// What a load of the criteria found.
enum class CriteriaLoad {
  Read,        // the file's values are in force (as far as it holds them)
  Missing,     // there is no criteria file: the criteria in force stay
  Unreadable,  // the file is there but could not be read: it decides nothing, and is told of
};

// Replaces the current criteria with the criteria file's first 24 bytes, as far as it holds them.
CriteriaLoad load_criteria();
// The note told when there is no criteria file, worded by the criteria in force.
void tell_missing_criteria(const CriteriaRecord& criteria);
// Loads the criteria and shows the three required percentages.
void show_criteria();

// Reads the criteria file again and again, for the allotment pass that loads the criteria before
// every one of possibly millions of decisions, each of which the file as it is then must decide.
// The file is held open once found, so a load costs one read rather than an open and a close, and
// values written into it meanwhile are seen all the same; a watch on its name in the folder tells
// when the name has come to stand for another file (replaced by a rename, removed, created), which
// is then opened afresh. A file that is missing or could not be opened is looked for again at
// every load.
class CriteriaReader {
 public:
  // Replaces `criteria` with the file's first 24 bytes, as far as it holds them; a file that
  // is missing or cannot be read leaves them as they are.
  CriteriaLoad load(CriteriaRecord& criteria);

 private:
  EntryWatch watch_{data_file::criteria};
  OpenFile file_;
};

}  // namespace admission
