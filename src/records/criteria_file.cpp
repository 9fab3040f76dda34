// Reading the criteria file, once or again and again.
#include "records/criteria_file.h"

#include <fcntl.h>

#include "records/file_problems.h"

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

namespace {

// The criteria file opened for reading; a failure other than its absence is told of.
CriteriaLoad open_criteria(OpenFile& file) {
  Opened opened = open_file(data_file::criteria, O_RDONLY, OpenCheck::RegularFileNoLink);
  file = std::move(opened.file);
  if (!opened.error) return CriteriaLoad::Read;
  if (opened.error.is_missing()) return CriteriaLoad::Missing;
  report_file_problem_once({FileProblem::Kind::CannotRead, data_file::criteria, opened.error});
  return CriteriaLoad::Unreadable;
}

// The file's first bytes, as many as it holds up to the record's size, into the record's leading
// bytes; the rest keep theirs.
CriteriaLoad read_criteria(const OpenFile& file, CriteriaRecord& criteria) {
  auto* bytes = reinterpret_cast<char*>(&criteria);
  std::size_t filled = 0;
  while (filled < sizeof criteria) {
    std::size_t got = 0;
    if (FileError error = read_at(file.fd(), filled, bytes + filled, sizeof criteria - filled, got)) {
      report_file_problem_once({FileProblem::Kind::CannotRead, data_file::criteria, error});
      return CriteriaLoad::Unreadable;
    }
    if (got == 0) break;
    filled += got;
  }
  return CriteriaLoad::Read;
}

}  // namespace

CriteriaLoad load_criteria_file(CriteriaRecord& criteria) {
  OpenFile file;
  const CriteriaLoad opened = open_criteria(file);
  if (opened != CriteriaLoad::Read) return opened;
  CriteriaRecord read = criteria;
  const CriteriaLoad loaded = read_criteria(file, read);
  if (loaded == CriteriaLoad::Read) criteria = read;
  return loaded;
}

CriteriaLoad CriteriaReader::load(CriteriaRecord& criteria) {
  for (;;) {
    // A file that is missing or could not be opened is looked for again at every load: that open,
    // or the read of the file held, is the system call after which news of a change would have come.
    if (watch_.changed() || file_.fd() < 0) {
      const CriteriaLoad opened = open_criteria(file_);
      if (opened != CriteriaLoad::Read) return opened;
    }
    CriteriaRecord read = criteria;
    if (read_criteria(file_, read) == CriteriaLoad::Unreadable) {
      file_ = OpenFile();
      return CriteriaLoad::Unreadable;
    }
    // A change made before the read returned is told of by now; the read may have been of the
    // file the name stood for before it, and is made again.
    if (!watch_.news_since_ask()) {
      criteria = read;
      return CriteriaLoad::Read;
    }
  }
}

}  // namespace admission
