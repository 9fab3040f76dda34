// libFuzzer target: the CSV reader and the applicant rows on arbitrary bytes. Crashes, sanitizer
// reports and hangs are found by libFuzzer; a disagreement with the reference reading aborts here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "csv_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = admission::fuzzing::check_csv({reinterpret_cast<const char*>(data), size});
  if (!problem.empty()) {
    std::fprintf(stderr, "csv fuzz: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
