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

#include "records/records.h"

namespace {

using admission::StudentRecord;

inline std::int64_t total_of(const StudentRecord& r) {
  return std::int64_t{r.eng} + r.math + r.science + r.sst + r.language;
}

bool read_fully(int fd, char* at, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_fully(int fd, const char* at, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, at, size);
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: offers_floor STUDENT_FILE OUTPUT\n");
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  struct stat status {};
  if (in < 0 || fstat(in, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<StudentRecord> table(static_cast<std::size_t>(status.st_size) / sizeof(StudentRecord));
  if (!read_fully(in, reinterpret_cast<char*>(table.data()), table.size() * sizeof(StudentRecord))) {
    std::perror(argv[1]);
    return 1;
  }
  close(in);
  std::stable_sort(table.begin(), table.end(), [](const StudentRecord& a, const StudentRecord& b) {
    const std::int64_t x = total_of(a);
    const std::int64_t y = total_of(b);
    if (x / 5 != y / 5) return x / 5 > y / 5;
    return x > y;
  });
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 ||
      !write_fully(out, reinterpret_cast<const char*>(table.data()), table.size() * sizeof(StudentRecord))) {
    std::perror(argv[2]);
    return 1;
  }
  return close(out) == 0 ? 0 : 1;
}
