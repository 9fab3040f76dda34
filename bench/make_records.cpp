// Writes a synthetic table of 52-byte applicant records, for timing the whole program on big inputs.
// Usage: make_records FILE N uniform|tied|adversarial [seed]

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "record_gen.h"

namespace {

// Returns the exit status 2, so that main can print the usage and leave in one statement. A
// doubled percent sign prints as one.
int usage() {
  std::fprintf(stderr,
               "usage: make_records FILE N uniform|tied|adversarial [seed]\n"
               "  uniform      percentages spread evenly over 0..100\n"
               "  tied         three distinct percentages\n"
               "  adversarial  record k has percentage k %% 1000\n"
               "  (also: distinct, percentages over all of int32; shuffled, the adversarial\n"
               "   records in a random order)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) return usage();
  std::size_t count = 0;
  std::uint64_t seed = 1;
  const auto dist = admission::bench::parse_distribution(argv[3]);
  // A number must fill its whole argument, so "10k" is refused. These checks come before the file
  // is opened, since opening with "wb" would empty an existing one.
  if (!admission::bench::parse_number(argv[2], count) || !dist ||
      (argc == 5 && !admission::bench::parse_number(argv[4], seed)))
    return usage();

  // The deleter closes the file on each return from here on.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(argv[1], "wb"), &std::fclose);
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  // The whole table is built in memory before the first record is written.
  for (const auto& record : admission::bench::make_table(*dist, count, seed)) {
    if (std::fwrite(&record, sizeof record, 1, file.get()) != 1) {
      std::perror(argv[1]);
      return 1;
    }
  }
  // Bytes still buffered may fail to reach the file only now. The closing deleter's result is
  // discarded, so this flush is what reports such a failure.
  if (std::fflush(file.get()) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
