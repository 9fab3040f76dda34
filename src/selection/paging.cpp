// Paging through a list file, one student card and one "(y/n)" question at a time.
#include "records/student_card.h"
#include "selection/stream_files.h"
#include "shell/console.h"

namespace admission {

void page_through(const char* file_name, const char* prompt) {
  DataFile file(file_name, FileMode::ReadExisting);
  StudentRecord& record = work_area();
  while (file.read_record(&record, sizeof record)) {
    show_student_card(record);
    write_text(prompt);
    std::optional<char> answer = read_answer();
    if (!answer || *answer == 'n') return;
  }
}

}  // namespace admission
