// What a program tells its user about one of its data files, and the sink each program sets for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "records/file_access.h"

namespace admission {

struct FileProblem {
  enum class Kind {
    CannotRead,        // it exists but could not be opened or read; a missing file is no problem
    CannotWrite,       // it could not be created, opened for writing or written
    TornTailRemoved,   // it ended in part of a record, which was cut off before appending
    EarlierKept,       // before it was emptied, what it held was copied to `kept_as`
    EarlierNotKept,    // it could not be copied (`error` says why), so it was not emptied
    ImportUndone,      // it held `removed_bytes` of an import cut short, which were cut off
    ImportLeftLonger,  // its journal tells of an import cut short, but it goes on `removed_bytes` past
                       // where that import would have ended: nothing was cut
    JournalRefused,    // its journal could not be resolved (`error`, or `untrusted`): nothing was added
  };
  Kind kind;
  std::string_view name;
  // Why it could not be read or written. A refusal (a symbolic link, a file that is not a
  // regular one) says what the file is, whatever was to be done with it.
  FileError error;
  std::uint64_t removed_bytes = 0;  // for TornTailRemoved; the bytes copied or not for EarlierKept/NotKept
  std::string kept_as{};            // for EarlierKept and EarlierNotKept; empty when none was named
  std::uint32_t owner = 0;          // for JournalRefused: the journal's owner
  bool untrusted = false;           // for JournalRefused: its owner may not write the file
};

// Told of each data file that cannot be read or written, once per file in an operation however
// often the operation opens it, and of each torn tail cut off. Each program sets its own at start
// and reports on standard error; where none is set, nothing is said.
using FileErrorReporter = std::function<void(const FileProblem& problem)>;

void set_file_problem_reporter(FileErrorReporter reporter);
// Says on standard error, as the reading tools say it, that a data file could not be read:
// "PROGRAM: cannot read NAME: REASON", or "PROGRAM: NAME is a symbolic link; not opened".
void tell_unreadable_file(const char* program, const FileProblem& problem);
// Tells the reporter, if there is one, of the problem.
void report_file_problem(const FileProblem& problem);
// As report_file_problem, unless the running operation has told of a problem of this file already.
void report_file_problem_once(const FileProblem& problem);
// Starts an operation: a file whose failure an earlier operation told of is told of again.
void start_file_operation();

}  // namespace admission
