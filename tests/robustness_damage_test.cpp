// Data files full of random bytes: any length, tails shorter than a record, names without a
// terminator, extreme marks and any preference. Listing, allotment and ranking must get through
// them without a crash, a hang or a stray access (the sanitizer build checks the last), and what
// they write must follow from the whole records alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <random>

#include "notes.h"
#include "program_runner.h"
#include "record_files.h"
#include "robustness_support.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

// One run of the program per seed. The test adds 1000 to the run's index, so the seeds are 1000 to
// 1239, and a failure message names the seed that rebuilds the same folder.
constexpr std::size_t seeds = 240;
// Both tables are indexed by stream code minus one and must keep the same order: the merit file at
// a position is checked against the eligibility file at that position.
const char* const eligibility_files[] = {"elig_sc", "eligcom", "eligart"};
const char* const merit_files[] = {"sell_sc", "sellcom", "sellart"};
const std::string rejection = "\nApplication Rejected. Not Eligible\n";

// Makes the damaged bytes. All draws come from one generator, so the contents depend on the order
// of calls as well as on the seed: adding, removing or moving a draw changes the files that a
// given seed stands for.
class Damage {
 public:
  explicit Damage(std::uint64_t seed) : rng_(seed) {}

  // A value a damaged field may hold: the extremes and the stream codes more often than chance.
  std::int32_t field() {
    constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
    // Cases 0 to 3 take one draw in eight each; the default takes the other half and uses the low
    // 32 bits of a fresh draw, so any value can come up.
    switch (rng_() % 8) {
      case 0: return int_min;
      case 1: return int_max;
      case 2: return static_cast<std::int32_t>(rng_() % 6) - 1;  // -1 .. 4
      case 3: return static_cast<std::int32_t>(rng_() % 401) - 200;
      default: return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng_()));
    }
  }

  std::string record() {
    StudentRecord record;
    switch (rng_() % 3) {
      case 0:  // a name without a terminator
        for (char& c : record.name) c = static_cast<char>('A' + rng_() % 26);
        break;
      case 1:  // any bytes at all
        for (char& c : record.name) c = static_cast<char>(rng_());
        break;
      default: std::memset(record.name, 0, sizeof record.name); std::memcpy(record.name, "Name", 4);
    }
    for (std::int32_t* value : {&record.roll, &record.eng, &record.math, &record.science, &record.sst,
                                &record.language, &record.preference, &record.stream}) {
      *value = field();
    }
    return bytes_of(record);
  }

  // Whole damaged records, and half the time a tail shorter than a record.
  std::string record_file() {
    std::string bytes;
    // The count is drawn once, from 0 to 39; zero records with no tail gives a file that exists
    // but is empty.
    for (std::size_t n = rng_() % 40; n > 0; --n) bytes += record();
    // The tail is 1 to 51 bytes long, so it is neither empty nor a whole 52-byte record.
    if (rng_() % 2 == 0) bytes += record().substr(0, 1 + rng_() % 51);
    return bytes;
  }

  std::string criteria_file() {
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
      std::int32_t value = field();
      bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Eight values make 32 bytes and the cut keeps 0 to 32 of them, so the file may be empty or
    // end inside a value.
    return bytes.substr(0, rng_() % 33);
  }

  bool missing() { return rng_() % 8 == 0; }

 private:
  std::mt19937_64 rng_;
};

// The first operand is widened so that the whole sum is done in 64 bits; five marks near the
// 32-bit maximum would overflow otherwise. The division drops the fraction: a sum of 199 gives 39,
// not 40.
std::int64_t percent(const StudentRecord& record) {
  return (std::int64_t{record.eng} + record.math + record.science + record.sst + record.language) / 5;
}

// The required percentage of each stream as the allotment reads it: the file's leading bytes over zeros.
std::array<std::int32_t, 4> requirements(const std::string& criteria_bytes) {
  // Fields the file does not reach stay zero. An empty or missing file therefore requires 0 for
  // each stream, and then just negative percentages are rejected. The min keeps a longer file from
  // writing past the record.
  CriteriaRecord criteria{};
  std::memcpy(&criteria, criteria_bytes.data(), std::min(criteria_bytes.size(), sizeof criteria));
  // Indexed by preference code; slot 0 is a filler, since codes start at 1.
  return {0, criteria.sc_marks, criteria.com_marks, criteria.art_marks};
}

struct Outcome {
  std::uint64_t seed;
  std::vector<std::string> failures;
};

// Records a failure and lets the run go on, so one seed can report several broken rules.
void check(bool holds, const std::string& what, Outcome& outcome) {
  if (!holds) outcome.failures.push_back(what);
}

// Puts the 52-byte records in byte order, so two files give the same string when they hold the
// same records in any order, repeated ones counted.
std::string sorted_records(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + 52 <= bytes.size(); at += 52) records.push_back(bytes.substr(at, 52));
  std::sort(records.begin(), records.end());
  std::string joined;
  for (const std::string& record : records) joined += record;
  return joined;
}

Outcome run_damaged(std::uint64_t seed) {
  Outcome outcome{seed, {}};
  TempFolder folder;
  Damage damage(seed);
  std::map<std::string, std::string> before;
  // The bytes are drawn before this is called, so a file left out still uses up its draws. A file
  // left out gets no entry in the map, which is how its absence is known later.
  auto lay = [&](const char* name, std::string bytes) {
    if (damage.missing()) return;
    write_file(folder / name, bytes);
    before[name] = std::move(bytes);
  };
  lay("student", damage.record_file());
  lay("criteria", damage.criteria_file());
  for (const char* name : eligibility_files) lay(name, damage.record_file());
  for (const char* name : merit_files) lay(name, damage.record_file());

  const std::vector<StudentRecord> students = read_records(folder / "student");
  std::string session = "1\n6\n" + std::string(students.size(), 'p') + "\n";
  // The laid eligibility files are paged before the allotment below replaces them; the ranking
  // comes after it and works on the new ones.
  for (int stream = 1; stream <= 3; ++stream) {
    session += "5\n" + std::to_string(stream) + "\n" +
               std::string(before[eligibility_files[stream - 1]].size() / 52, 'y') + "\n";
  }
  session += "3\n";
  for (int stream = 1; stream <= 3; ++stream) {
    // An applicant is filed under at most one stream, so the number of students bounds the length
    // of any merit list.
    session += "7\n" + std::to_string(stream) + "\n" + std::string(students.size() + 1, 'y') + "\n";
  }
  session += "8\n0\n";
  RunOptions options;
  options.input = session;
  options.folder = folder.path();
  options.timeout_seconds = 20;
  RunResult result = run_program(built_program(), options);

  check(!result.timed_out, "timed out", outcome);
  check(result.signal == 0, "killed by signal " + std::to_string(result.signal), outcome);
  check(result.exit_status == 0, "exit status " + std::to_string(result.exit_status), outcome);
  // The one line a pass without criteria says; nothing else goes to standard error.
  const bool without_criteria = !before.contains("criteria") && !students.empty();
  check(result.err == (without_criteria ? missing_criteria_note : ""),
        "standard error: " + result.err.substr(0, 2000), outcome);
  check(read_file(folder / "student") == before["student"], "student file changed", outcome);
  // Indexing the map adds an empty entry for a file that was not laid, so without_criteria has to
  // be worked out before this line.
  check(read_file(folder / "criteria") == before["criteria"], "criteria file changed", outcome);

  // What the allotment must have written, from the whole student records alone.
  const std::array<std::int32_t, 4> required = requirements(before["criteria"]);
  std::array<std::string, 4> eligible;
  std::size_t rejected = 0;
  for (StudentRecord record : students) {
    // This also guards the indexing below: a negative preference cast to an unsigned index would
    // be far out of range.
    if (record.preference < 1 || record.preference > 3) continue;
    // Meeting the requirement exactly is enough: with 40 required, a sum of 200 passes and 199 is
    // rejected.
    if (percent(record) < required[static_cast<std::size_t>(record.preference)]) {
      ++rejected;
      continue;
    }
    // The stream the damaged record carried is overwritten in this copy. Records are appended in
    // register order, and the file must match them byte for byte.
    record.stream = record.preference;
    eligible[static_cast<std::size_t>(record.preference)] += bytes_of(record);
  }
  check(occurrences(result.out, rejection) == rejected,
        "rejections shown: " + std::to_string(occurrences(result.out, rejection)) + ", expected " +
            std::to_string(rejected),
        outcome);
  for (int stream = 1; stream <= 3; ++stream) {
    const std::string name = eligibility_files[stream - 1];
    const std::string kept = read_file(folder / name);
    check(kept == eligible[static_cast<std::size_t>(stream)], name + " is not the eligible applicants",
          outcome);
    for (const StudentRecord& record : read_records(folder / name)) {
      check(record.stream == stream && record.preference == stream,
            name + " holds a record of another stream", outcome);
    }
    const std::string merit = read_file(folder / merit_files[stream - 1]);
    check(sorted_records(merit) == sorted_records(kept),
          std::string(merit_files[stream - 1]) + " is not a permutation of " + name, outcome);
    const std::vector<StudentRecord> ranked = read_records(folder / merit_files[stream - 1]);
    // Equal percentages may stand in either order: sums of 399 and 396 both count as 79.
    check(std::is_sorted(
              ranked.begin(), ranked.end(),
              [](const StudentRecord& a, const StudentRecord& b) { return percent(a) > percent(b); }),
          std::string(merit_files[stream - 1]) + " is not ranked by percentage", outcome);
    // The newline after the number keeps a count of 3 from matching a shown 30.
    check(result.out.find("\nNo of Eligible Students  = " + std::to_string(kept.size() / 52) + "\n") !=
              std::string::npos,
          "count of " + name + " not shown", outcome);
  }
  return outcome;
}

// Three of the four records carry a valid stream beside an invalid preference, so a pass that went
// by the stored stream would file or reject them.
TEST(DamagedFiles, StreamStoredWithoutAPreferenceDecidesNothing) {
  TempFolder folder;
  // Preferences outside 1..3 with streams a damaged file may carry: none is filed or rejected.
  write_file(folder / "student", bytes_of({make_student("Seven", 1, marks_for(90), 7, 1),
                                           make_student("Zero", 2, marks_for(90), 0, 0),
                                           make_student("Minus", 3, marks_for(90), -1, 3),
                                           make_student("Huge", 4, marks_for(90), 1 << 30, 2)}));
  RunOptions options;
  options.input = "1\n3\n8\n0\n";
  options.folder = folder.path();
  RunResult result = run_program(built_program(), options);
  EXPECT_EQ(occurrences(result.out, rejection), 0u);
  for (const char* name : eligibility_files) EXPECT_EQ(read_file(folder / name), "") << name;
}

TEST(DamagedFiles, ListAllotAndRankWithoutCrashOrStrayAccess) {
  std::vector<Outcome> outcomes(seeds);
  // The vector has its full size beforehand and each run assigns just its own slot; failures are
  // reported after the runs, in seed order.
  run_in_parallel(seeds, [&](std::size_t i) { outcomes[i] = run_damaged(1000 + i); });
  for (const Outcome& outcome : outcomes) {
    for (const std::string& failure : outcome.failures)
      ADD_FAILURE() << "seed " << outcome.seed << ": " << failure;
  }
}

}  // namespace
}  // namespace admission::testing
