// The allotment pass. The criteria are loaded afresh before every decision, so a criteria file
// always decides; the student file is read and never changed.
#include "selection/allotment.h"

#include "records/criteria.h"
#include "shell/console.h"

namespace admission {

void allot_stream(StudentRecord& record) {
  std::int32_t achieved = percentage(record);
  load_criteria();
  const CriteriaRecord& criteria = current_criteria();
  auto decide = [&](std::int32_t required, StreamCode granted) {
    record.stream = achieved < required ? code(StreamCode::Nill) : code(granted);
  };
  switch (record.preference) {
    case code(StreamCode::Science): decide(criteria.sc_marks, StreamCode::Science); break;
    case code(StreamCode::Commerce): decide(criteria.com_marks, StreamCode::Commerce); break;
    case code(StreamCode::Arts): decide(criteria.art_marks, StreamCode::Arts); break;
    // No stream asked for: nothing is granted or refused, whatever stream the record came with.
    default: record.stream = code(StreamCode::NotAssigned); break;
  }
}

void allot_streams() {
  {
    // The register is opened for reading and writing, as it always has been, though the pass never
    // writes it; one that cannot be written (a read-only file or folder) is read all the same.
    DataFile students(data_file::student, writable_file_exists(data_file::student)
                                              ? FileMode::ReadWriteExisting
                                              : FileMode::ReadExisting);
    DataFile science(data_file::science_eligible, FileMode::WriteTruncate, Writes::Batched);
    DataFile commerce(data_file::commerce_eligible, FileMode::WriteTruncate, Writes::Batched);
    DataFile arts(data_file::arts_eligible, FileMode::WriteTruncate, Writes::Batched);
    CriteriaPass criteria_pass;
    StudentRecord& record = work_area();
    while (students.read_record(&record, sizeof record)) {
      allot_stream(record);
      std::int32_t stream = allotted_stream(record);
      if (stream == code(StreamCode::Nill)) write_text("\nApplication Rejected. Not Eligible\n");
      if (stream == code(StreamCode::Science)) science.write_record(&record, sizeof record);
      if (stream == code(StreamCode::Commerce)) commerce.write_record(&record, sizeof record);
      if (stream == code(StreamCode::Arts)) arts.write_record(&record, sizeof record);
    }
    students.close();
    science.close();
    commerce.close();
    arts.close();
  }
  write_text("\n*******************************************");
  write_text("\n\n\tSTREAM ALLOCATION DONE.");
  write_text("\n*******************************************");
}

}  // namespace admission
