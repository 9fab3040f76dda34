// Paging through a list file: the allotment lists and the merit lists.
#include "selection/paging.h"

#include "records/data_file.h"
#include "records/records.h"
#include "records/student_card.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {

void page_through(const char* file_name, const char* prompt) {
  DataFile file(file_name, FileMode::ReadExisting);
  StudentRecord& record = session().work_area;
  while (file.read_record(&record, sizeof record)) {
    show_student_card(record);
    write_text(prompt);
    std::optional<char> answer = read_answer();
    if (!answer || *answer == 'n') return;
  }
}

}  // namespace admission
