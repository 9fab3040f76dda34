// Writes a CSV file of N synthetic applicants exactly as `admission-report register --format csv`
// shows a register, for timing admission-import on big inputs. Their rolls run from FIRST_ROLL up
// (1 unless given), so that a second file can be imported after a first.
// Usage: make_csv FILE N [FIRST_ROLL]

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "record_gen.h"
#include "report/csv.h"
#include "report/output.h"
#include "report/report_table.h"
#include "support/record_tables.h"

int main(int argc, char** argv) {
  std::size_t count = 0;
  std::int32_t first_roll = 1;
  if (argc < 3 || argc > 4 || !admission::bench::parse_number(argv[2], count) ||
      (argc == 4 && !admission::bench::parse_number(argv[3], first_roll))) {
    std::fputs("usage: make_csv FILE N [FIRST_ROLL]\n", stderr);
    return 2;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(argv[1], "wb"), &std::fclose);
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<admission::StudentRecord> records =
      admission::bench::make_table(admission::bench::Distribution::Uniform, count, 1);
  for (admission::StudentRecord& record : records) {
    record.roll += first_roll - 1;
    record.stream = -1;  // as registered
  }
  admission::report::ApplicantList list;
  list.title = "Register";
  list.table = admission::table_of(records);
  admission::report::Output out([&](std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  });
  admission::report::write_applicant_csv(list, out);
  if (!out.flush() || std::fflush(file.get()) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
