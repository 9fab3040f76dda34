// The floor of a round of admission-offers: read the register whole, order its records with
// std::stable_sort in the merit order (percentage, then the total of the marks, highest first;
// register order between equals), and write them out again.
// Usage: offers_floor STUDENT_FILE OUTPUT

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "floor_files.h"
#include "records/records.h"

namespace {

using admission::StudentRecord;

inline std::int64_t total_of(const StudentRecord& r) {
  return std::int64_t{r.eng} + r.math + r.science + r.sst + r.language;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: offers_floor STUDENT_FILE OUTPUT\n");
    return 2;
  }
  std::vector<StudentRecord> table;
  if (!floor_files::read_records(argv[1], table)) {
    std::perror(argv[1]);
    return 1;
  }
  std::stable_sort(table.begin(), table.end(), [](const StudentRecord& a, const StudentRecord& b) {
    const std::int64_t x = total_of(a);
    const std::int64_t y = total_of(b);
    if (x / 5 != y / 5) return x / 5 > y / 5;
    return x > y;
  });
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || !floor_files::write_records(out, table)) {
    std::perror(argv[2]);
    return 1;
  }
  return close(out) == 0 ? 0 : 1;
}
