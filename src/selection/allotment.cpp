// The allotment pass. The criteria are loaded afresh before every decision, so a criteria file
// always decides; the student file is read and never changed.
#include "selection/allotment.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"
#include "records/criteria.h"
#include "records/data_file.h"
#include "records/file_access.h"
#include "records/file_replacement.h"
#include "records/signals.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {

std::int32_t decided_stream(const StudentRecord& record, const CriteriaRecord& criteria) {
  // No stream asked for: nothing is granted or refused, whatever stream the record came with.
  const Stream* asked = stream_of(record.preference);
  if (asked == nullptr) return code(StreamCode::NotAssigned);
  return percentage(record) < criteria.*asked->required_marks ? code(StreamCode::Nill) : code(asked->code);
}

CriteriaLoad allot_stream(StudentRecord& record, CriteriaReader& reader, CriteriaRecord& criteria) {
  const CriteriaLoad loaded = reader.load(criteria);
  if (loaded != CriteriaLoad::Unreadable) record.stream = decided_stream(record, criteria);
  return loaded;
}

namespace {

constexpr std::string_view set_left = "; elig_sc, eligcom and eligart are left as they were";

// The three eligibility files of one pass, each written as a new file and put in place together
// once all three are whole and on disk, so that whatever stops the pass leaves the last pass's
// files as they were. A name that may not be written is told of and left alone, and the pass fills
// the other two.
//
// The three are put in place by three renames, one after the other: the system has no way to
// rename several names at once, and the files keep their fixed names in the folder. Only a kill or
// a crash between the renames (the fatal signals are held while they run) can leave a set of two
// passes; the marker data_file::eligibility_renaming stands while they run, so that the report can
// tell such a set, and the next pass puts it right.
// Makes the marker of the renames, durably, before the first of them.
FileError make_marker() {
  Opened made = open_file(data_file::eligibility_renaming, O_WRONLY | O_CREAT, OpenCheck::None);
  if (made.error) return made.error;
  if (FileError error = made.file.close()) return error;
  sync_folder_of(data_file::eligibility_renaming);
  return {};
}

class EligibilitySet {
 public:
  EligibilitySet() {
    for (std::size_t k = 0; k < std::size(streams); ++k) files_[k].emplace(streams[k].eligibility_file);
  }
  void add(const Stream& stream, const StudentRecord& record) {
    files_[index_of(stream)]->write_records(&record, 1, sizeof record);
  }
  void put_in_place() {
    for (std::optional<FileReplacement>& file : files_) {
      if (FileError error = file->finish()) return tell_kept(*file, error);
    }
    {
      const FatalSignalsHeld held;
      for (std::optional<FileReplacement>& file : files_) {
        if (FileError error = file->name_beside()) return tell_kept(*file, error);
      }
      // One rename alone cannot part a set: the marker is for two or more.
      const auto renamed =
          std::count_if(files_.begin(), files_.end(), [](const auto& file) { return !file->refused(); });
      if (renamed < 2) {
        for (std::optional<FileReplacement>& file : files_) {
          if (FileError error = file->put_in_place()) return tell_kept(*file, error);
        }
        sync_folder_of(data_file::eligibility_renaming);
        return;
      }
      if (FileError error = make_marker()) {
        tell_failure_note("cannot write " + std::string(data_file::eligibility_renaming) + ": " +
                          error.reason() + std::string(set_left));
        return;
      }
      for (std::optional<FileReplacement>& file : files_) {
        if (FileError error = file->put_in_place()) {
          // Some are in place and some are not: the marker stays, and says so to the report.
          tell_failure_note(
              "cannot write " + file->name() + ": " + error.reason() +
              "; the eligibility files are now of two allotments, and choice 3 puts them right");
          return;
        }
      }
    }
    sync_folder_of(data_file::eligibility_renaming);
    static_cast<void>(remove_file(data_file::eligibility_renaming));
    sync_folder_of(data_file::eligibility_renaming);
  }

 private:
  static void tell_kept(const FileReplacement& file, FileError error) {
    tell_failure_note("cannot write " + file.name() + ": " + error.reason() + std::string(set_left));
  }

  std::array<std::optional<FileReplacement>, std::size(streams)> files_;
};

}  // namespace

void allot_streams() {
  {
    // The pass only reads the register, so it is opened for reading alone: one that cannot be
    // written (a read-only file or folder) is read all the same.
    DataFile students(data_file::student, FileMode::ReadExisting);
    EligibilitySet eligible;
    // The criteria in force are loaded into, and decide from, the run's current criteria.
    CriteriaReader reader;
    CriteriaRecord& criteria = session().criteria;
    StudentRecord& record = session().work_area;
    history::AllotmentTally tally;
    bool missing_told = false;
    std::uint64_t decided = 0;
    bool criteria_unreadable = false;
    while (students.read_record(&record, sizeof record)) {
      const CriteriaLoad loaded = allot_stream(record, reader, criteria);
      // Criteria that are there but cannot be read decide nothing: zeros in their place would
      // grant everyone.
      if (loaded == CriteriaLoad::Unreadable) {
        criteria_unreadable = true;
        break;
      }
      if (loaded == CriteriaLoad::Missing && !missing_told) {
        tell_missing_criteria(criteria);
        missing_told = true;
      }
      ++decided;
      tally.add(record, criteria);
      const std::int32_t stream = allotted_stream(record);
      if (stream == code(StreamCode::Nill)) write_text("\nApplication Rejected. Not Eligible\n");
      // The granted copy (see is_granted_copy): the registered record with its stream set.
      if (const Stream* granted = stream_of(stream)) eligible.add(*granted, record);
    }
    students.close();
    if (criteria_unreadable) {
      tell_failure_note(
          decided == 0 ? "no applicant is allotted: the criteria could not be read" + std::string(set_left)
                       : "the allotment stopped after " + std::to_string(decided) +
                             " applicants: the criteria could not be read again" + std::string(set_left));
    } else {
      eligible.put_in_place();
      history::allotment_done(tally, criteria);
    }
  }
  write_text("\n*******************************************");
  write_text("\n\n\tSTREAM ALLOCATION DONE.");
  write_text("\n*******************************************");
}

}  // namespace admission
