// The allotment pass. The criteria are loaded afresh before every decision, so a criteria file
// always decides; the student file is read and never changed.
#include "selection/allotment.h"

#include <array>
#include <optional>

#include "history/history.h"
#include "records/data_file.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {

void allot_stream(StudentRecord& record, CriteriaReader& reader, CriteriaRecord& criteria) {
  reader.load(criteria);
  record.stream = decided_stream(record, criteria);
}

void allot_streams() {
  {
    // The pass only reads the register, so it is opened for reading alone: one that cannot be
    // written (a read-only file or folder) is read all the same.
    DataFile students(data_file::student, FileMode::ReadExisting);
    std::array<std::optional<DataFile>, std::size(streams)> eligible;
    for (std::size_t k = 0; k < std::size(streams); ++k) {
      eligible[k].emplace(streams[k].eligibility_file, FileMode::WriteTruncate, Writes::Batched);
    }
    // The criteria in force are loaded into, and decide from, the run's current criteria.
    CriteriaReader reader;
    CriteriaRecord& criteria = session().criteria;
    StudentRecord& record = session().work_area;
    history::AllotmentTally tally;
    while (students.read_record(&record, sizeof record)) {
      allot_stream(record, reader, criteria);
      tally.add(record, criteria);
      const std::int32_t stream = allotted_stream(record);
      if (stream == code(StreamCode::Nill)) write_text("\nApplication Rejected. Not Eligible\n");
      // The granted copy (see is_granted_copy): the registered record with its stream set.
      if (const Stream* granted = stream_of(stream)) {
        eligible[index_of(*granted)]->write_record(&record, sizeof record);
      }
    }
    students.close();
    for (std::optional<DataFile>& file : eligible) file->close();
    history::allotment_done(tally, criteria);
  }
  write_text("\n*******************************************");
  write_text("\n\n\tSTREAM ALLOCATION DONE.");
  write_text("\n*******************************************");
}

}  // namespace admission
