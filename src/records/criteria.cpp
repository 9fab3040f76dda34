// The admission criteria. The criteria file is never created here: an office that wants the
// criteria kept across runs makes an empty "criteria" file once, and every entry fills it.
#include "records/criteria.h"

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell/console.h"
#include "shell/session.h"

namespace admission {
namespace {

// Each stream's requirement, then its seats, asked in the order of the streams. A prompt is
// written whole, since a read repeats the last text written after a line without a number.
bool ask_for(const std::string& prompt, std::int32_t& field) {
  write_text(prompt);
  std::optional<std::int32_t> value = read_number();
  if (!value) return false;
  field = *value;
  return true;
}

}  // namespace

void enter_criteria() {
  DataFile file(data_file::criteria, FileMode::ReadWriteExisting);
  CriteriaRecord& criteria = session().criteria;
  for (const Stream& stream : streams) {
    const std::string shouted(stream.shouted);
    // Cut short by the end of the input: the values typed so far count for this run only.
    if (!ask_for("\nEnter  the  required marks for " + shouted + " stream(in percentage)",
                 criteria.*stream.required_marks)) {
      return;
    }
    if (!ask_for("\nEnter  No. of Seats for " + shouted + " stream", criteria.*stream.seats)) return;
  }
  file.write_record(&criteria, sizeof criteria);
}

namespace {

// The criteria file opened for reading; a failure other than its absence is told of.
CriteriaLoad open_criteria(OpenFile& file) {
  Opened opened = open_file(data_file::criteria, O_RDONLY, OpenCheck::RegularFileNoLink);
  file = std::move(opened.file);
  if (!opened.error) return CriteriaLoad::Read;
  if (opened.error.is_missing()) return CriteriaLoad::Missing;
  tell_file_problem(FileProblem::Kind::CannotRead, data_file::criteria, opened.error);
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
      tell_file_problem(FileProblem::Kind::CannotRead, data_file::criteria, error);
      return CriteriaLoad::Unreadable;
    }
    if (got == 0) break;
    filled += got;
  }
  return CriteriaLoad::Read;
}

}  // namespace

CriteriaLoad load_criteria() {
  OpenFile file;
  const CriteriaLoad opened = open_criteria(file);
  if (opened != CriteriaLoad::Read) return opened;
  CriteriaRecord read = session().criteria;
  const CriteriaLoad loaded = read_criteria(file, read);
  if (loaded == CriteriaLoad::Read) session().criteria = read;
  return loaded;
}

void tell_missing_criteria(const CriteriaRecord& criteria) {
  bool all_zero = true;
  for (const Stream& stream : streams) all_zero = all_zero && criteria.*stream.required_marks == 0;
  tell_note(all_zero ? "there is no criteria file, so every requirement is 0; choice 1 sets them (for "
                       "this run only, until admission-setup makes the file that keeps them)"
                     : "there is no criteria file: the requirements in force count for this run only, "
                       "until admission-setup makes the file that keeps them");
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

void show_criteria() {
  const CriteriaLoad loaded = load_criteria();
  const CriteriaRecord& criteria = session().criteria;
  if (loaded == CriteriaLoad::Missing) tell_missing_criteria(criteria);
  for (const Stream& stream : streams) {
    write_text("\n ");
    write_text(stream.short_name);
    write_text(" : ");
    write_number(criteria.*stream.required_marks);
  }
}

}  // namespace admission
