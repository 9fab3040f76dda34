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

#include "records/records.h"

namespace {

using admission::StudentRecord;

// The program's percentage, written out here so that the comparison is inlined as a plain program's.
inline std::int32_t percent_of(const StudentRecord& r) {
  return static_cast<std::int32_t>((std::int64_t{r.eng} + r.math + r.science + r.sst + r.language) / 5);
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
    std::fprintf(stderr, "usage: merit_floor ELIGIBILITY_FILE OUTPUT\n");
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
    return percent_of(a) > percent_of(b);
  });
  const bool to_stdout = std::strcmp(argv[2], "-") == 0;
  const int out = to_stdout ? STDOUT_FILENO : open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 ||
      !write_fully(out, reinterpret_cast<const char*>(table.data()), table.size() * sizeof(StudentRecord))) {
    std::perror(argv[2]);
    return 1;
  }
  return close(out) == 0 ? 0 : 1;
}
