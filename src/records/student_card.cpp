// The student card and the register listing, which pages through the student file.
#include "records/student_card.h"

#include "records/data_file.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {

void show_student_card(const StudentRecord& record) {
  constexpr std::string_view separator = "\n============================================\n";
  write_text(separator);
  write_text("\n\tNAME\t\t: ");
  write_text(name_of(record));
  write_text("\n\tREGISTRATION NO. : ");
  write_number(record.roll);
  write_text("\n\tPERCENTAGE OF MARKS : ");
  write_number(percentage(record));
  write_text("%");
  write_text("\n\tSTREAM APPLIED FOR :  ");
  write_text(stream_name(record.preference));
  write_text(separator);
}

void list_registered_students() {
  DataFile file(data_file::student, FileMode::ReadExisting);
  StudentRecord& record = session().work_area;
  while (file.read_record(&record, sizeof record)) {
    show_student_card(record);
    write_text("\n\tPress any no. to continue ");
    // The answer is never looked at, so a pause that gets none holds the listing up no more.
    static_cast<void>(read_answer());
    write_text("\n");
  }
}

}  // namespace admission
