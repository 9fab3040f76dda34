// The allotment pass. The criteria are loaded afresh before every decision, so a criteria file
// always decides; the student file is read and never changed.
#include "selection/allotment.h"

#include <array>
#include <optional>

#include "history/history.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {

std::int32_t decided_stream(const StudentRecord& record, const CriteriaRecord& criteria) {
  // No stream asked for: nothing is granted or refused, whatever stream the record came with.
  const Stream* asked = stream_of(record.preference);
  if (asked == nullptr) return code(StreamCode::NotAssigned);
  return percentage(record) < criteria.*asked->required_marks ? code(StreamCode::Nill) : code(asked->code);
}

void allot_stream(StudentRecord& record, CriteriaReader& criteria) {
  CriteriaRecord& current = session().criteria;
  criteria.load(current);
  record.stream = decided_stream(record, current);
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
    CriteriaReader criteria;
    StudentRecord& record = session().work_area;
    history::AllotmentTally tally;
    while (students.read_record(&record, sizeof record)) {
      allot_stream(record, criteria);
      tally.add(record, session().criteria);
      const std::int32_t stream = allotted_stream(record);
      if (stream == code(StreamCode::Nill)) write_text("\nApplication Rejected. Not Eligible\n");
      if (const Stream* granted = stream_of(stream)) {
        eligible[index_of(*granted)]->write_record(&record, sizeof record);
      }
    }
    students.close();
    for (std::optional<DataFile>& file : eligible) file->close();
    history::allotment_done(tally);
  }
  write_text("\n*******************************************");
  write_text("\n\n\tSTREAM ALLOCATION DONE.");
  write_text("\n*******************************************");
}

}  // namespace admission
