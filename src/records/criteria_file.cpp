// Reading the criteria file, once or again and again.
#include "records/criteria_file.h"

namespace admission {

CriteriaState read_criteria_file(CriteriaRecord& criteria, std::optional<FileTime>* changed) {
  DataFile file(data_file::criteria, FileMode::ReadExisting);
  if (!file.is_open()) return CriteriaState::Missing;
  if (changed != nullptr) *changed = file.last_changed();
  char first_byte = 0;
  if (!file.reread_first_record(&first_byte, 1)) return CriteriaState::Empty;
  // A short file fills only the leading bytes.
  file.read_record(&criteria, sizeof criteria);
  return CriteriaState::Present;
}

void CriteriaReader::load(CriteriaRecord& criteria) {
  for (;;) {
    // A file that could not be opened is looked for again at every load: that open, or the read of
    // the file held, is the system call after which news of a change would have come.
    if (watch_.changed() || !file_ || !file_->is_open()) {
      file_.emplace(data_file::criteria, FileMode::ReadExisting);
    }
    CriteriaRecord read = criteria;
    file_->reread_first_record(&read, sizeof read);
    // A change made before the read returned is told of by now; the read may have been of the
    // file the name stood for before it, and is made again.
    if (!watch_.news_since_ask()) {
      criteria = read;
      return;
    }
  }
}

}  // namespace admission
