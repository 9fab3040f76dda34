// The criteria file as every program reads it: the dialogue before each display of the criteria,
// the allotment pass before each decision, the report for its lists.
#pragma once

#include <optional>

#include "records/data_file.h"
#include "records/entry_watch.h"
#include "records/records.h"

namespace admission {

enum class CriteriaState { Missing, Empty, Present };

// What a load of the criteria found.
enum class CriteriaLoad {
  Read,        // the file's values are in force (as far as it holds them)
  Missing,     // there is no criteria file: the criteria in force stay
  Unreadable,  // the file is there but could not be read: it decides nothing, and is told of
};

// Replaces the leading bytes of `criteria` with the criteria file's first 24 bytes, as far as the
// file holds them; the rest keep theirs. Missing when the file cannot be opened; `changed`, when
// given, receives when the file last changed.
CriteriaState read_criteria_file(CriteriaRecord& criteria, std::optional<FileTime>* changed = nullptr);

// Reads the criteria file again and again, for the allotment pass that loads the criteria before
// every one of possibly millions of decisions, each of which the file as it is then must decide.
// The file is held open once found, so a load costs one read rather than an open and a close, and
// values written into it meanwhile are seen all the same; a watch on its name in the folder tells
// when the name has come to stand for another file (replaced by a rename, removed, created), which
// is then opened afresh. A file that is missing or could not be opened is looked for again at
// every load.
class CriteriaReader {
 public:
  // Replaces `criteria` with the file's first 24 bytes, as far as it holds them; a file that is
  // missing or cannot be read leaves them as they are, and one that cannot be read is told of.
  CriteriaLoad load(CriteriaRecord& criteria);

 private:
  EntryWatch watch_{data_file::criteria};
  OpenFile file_;
};

// As a CriteriaReader's load, once: for a display of the criteria.
CriteriaLoad load_criteria_file(CriteriaRecord& criteria);

}  // namespace admission
