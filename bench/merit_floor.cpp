// The floor of the merit list and of the report's merit table: read an eligibility file whole,
// order its records with std::stable_sort by percentage, highest first, and write them out again.
// Usage: merit_floor ELIGIBILITY_FILE OUTPUT ("-" for standard output)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "floor_files.h"
#include "records/records.h"

namespace {

using admission::StudentRecord;

// The program's percentage, written out here so that the comparison is inlined as a plain program's.
inline std::int32_t percent_of(const StudentRecord& r) {
  return static_cast<std::int32_t>((std::int64_t{r.eng} + r.math + r.science + r.sst + r.language) / 5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: merit_floor ELIGIBILITY_FILE OUTPUT\n");
    return 2;
  }
  std::vector<StudentRecord> table;
  if (!floor_files::read_records(argv[1], table)) {
    std::perror(argv[1]);
    return 1;
  }
  std::stable_sort(table.begin(), table.end(), [](const StudentRecord& a, const StudentRecord& b) {
    return percent_of(a) > percent_of(b);
  });
  const bool to_stdout = std::strcmp(argv[2], "-") == 0;
  const int out = to_stdout ? STDOUT_FILENO : open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || !floor_files::write_records(out, table)) {
    std::perror(argv[2]);
    return 1;
  }
  return close(out) == 0 ? 0 : 1;
}
