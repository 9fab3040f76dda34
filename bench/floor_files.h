// The plain reads and writes of the floor programs: a record file read whole into a table, and a
// table written out, with nothing of the program's own file layer in between.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "records/records.h"

namespace floor_files {

inline bool read_fully(int fd, char* at, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

inline bool write_fully(int fd, const char* at, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, at, size);
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Every record of the file at path; false (errno set) when it cannot be read whole.
inline bool read_records(const char* path, std::vector<admission::StudentRecord>& table) {
  const int in = open(path, O_RDONLY);
  struct stat status {};
  if (in < 0 || fstat(in, &status) != 0) return false;
  table.resize(static_cast<std::size_t>(status.st_size) / sizeof(admission::StudentRecord));
  const bool read = read_fully(in, reinterpret_cast<char*>(table.data()), table.size() * sizeof(table[0]));
  close(in);
  return read;
}

inline bool write_records(int fd, const std::vector<admission::StudentRecord>& table) {
  return write_fully(fd, reinterpret_cast<const char*>(table.data()), table.size() * sizeof(table[0]));
}

}  // namespace floor_files
