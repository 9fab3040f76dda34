// The floor of the allotment pass: the plain program that opens, reads and closes the criteria file
// before every decision, so that the file as it is then always decides. It reads "student" and
// fills "elig_sc", "eligcom" and "eligart" in the current folder, as choice 3 does.
// Usage: allotment_floor

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "records/records.h"

namespace {

using admission::CriteriaRecord;
using admission::StudentRecord;

void load_criteria(CriteriaRecord& criteria) {
  const int fd = open("criteria", O_RDONLY);
  if (fd < 0) return;
  static_cast<void>(read(fd, &criteria, sizeof criteria));
  close(fd);
}

std::int32_t percent_of(const StudentRecord& r) {
  return static_cast<std::int32_t>((std::int64_t{r.eng} + r.math + r.science + r.sst + r.language) / 5);
}

}  // namespace

int main() {
  std::FILE* students = std::fopen("student", "rb");
  std::FILE* eligible[] = {std::fopen("elig_sc", "wb"), std::fopen("eligcom", "wb"),
                           std::fopen("eligart", "wb")};
  for (std::FILE* file : eligible) {
    if (file == nullptr) {
      std::perror("eligibility file");
      return 1;
    }
  }
  CriteriaRecord criteria{};
  StudentRecord record{};
  while (students != nullptr && std::fread(&record, sizeof record, 1, students) == 1) {
    load_criteria(criteria);
    const std::int32_t required[] = {criteria.sc_marks, criteria.com_marks, criteria.art_marks};
    if (record.preference < 1 || record.preference > 3) continue;
    const auto k = static_cast<std::size_t>(record.preference - 1);
    if (percent_of(record) < required[k]) {
      record.stream = 0;
      std::fputs("\nApplication Rejected. Not Eligible\n", stdout);
      continue;
    }
    record.stream = record.preference;
    std::fwrite(&record, sizeof record, 1, eligible[k]);
  }
  std::fputs(
      "\n*******************************************\n\n\tSTREAM ALLOCATION DONE."
      "\n*******************************************",
      stdout);
  for (std::FILE* file : eligible) std::fclose(file);
  return 0;
}
