// Kills and company: SIGKILL at a registration prompt or in the middle of an allotment pass over a
// large register, and two copies of the program registering into one folder at the same time.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "program_runner.h"
#include "record_files.h"
#include "record_gen.h"
#include "records/file_access.h"
#include "robustness_support.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

const char* const eligibility_files[] = {"elig_sc", "eligcom", "eligart"};

TEST(Kill, AtTheKthQuestionKeepsExactlyKApplicants) {
  const std::vector<Applicant> applicants = numbered_applicants('K', 17);
  for (std::size_t k : {1u, 2u, 5u, 17u}) {
    SCOPED_TRACE("killed at question " + std::to_string(k));
    TempFolder folder;
    write_file(folder / "student", "left from an earlier register");
    RunningProgram program(built_program(), folder.path());
    program.send("1\n2\n1\n");
    for (std::size_t i = 0; i < k; ++i) {
      program.send(applicants[i].typed() + "\n");
      ASSERT_TRUE(program.wait_for("(y/n)", i + 1));
      if (i + 1 < k) program.send("y\n");
    }
    program.kill_now();
    const std::vector<StudentRecord> all = records_of(applicants);
    EXPECT_EQ(read_file(folder / "student"), bytes_of(std::vector<StudentRecord>(
                                                 all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k))));
  }
}

// Runs the session in folder and kills the program with SIGKILL after `after`, or lets it end
// when it ends sooner; whether the kill came before the end.
bool killed_after(const std::filesystem::path& folder, const std::string& input,
                  std::chrono::microseconds after) {
  RunningProgram program("/bin/sh", folder, {"-c", "exec \"$0\" >/dev/null", built_program().string()});
  program.send(input);
  std::this_thread::sleep_for(after);
  const bool running = kill(program.pid(), 0) == 0 && !program.wait_exit(0).has_value();
  program.kill_now();
  return running;
}

// The kill test of a file that an operation replaces: SIGKILL at random moments of the operation,
// many times; each file it writes must then be the old one or the new one, whole.
class KilledReplacement : public ::testing::Test {
 protected:
  // The files and their bytes after an uninterrupted run of input over `seed`, and how long it took.
  void run_whole(const std::map<std::string, std::string>& seed, const std::string& input) {
    seed_ = seed;
    input_ = input;
    TempFolder reference;
    lay_out(reference);
    RunOptions options;
    options.input = input + "8\n0\n";
    options.folder = reference.path();
    options.timeout_seconds = 60;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program(built_program(), options).exit_status, 0);
    took_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    for (const auto& [name, bytes] : snapshot(reference.path())) complete_[name] = bytes;
  }
  void lay_out(const TempFolder& folder) const {
    for (const auto& [name, bytes] : seed_) write_file(folder / name, bytes);
  }
  // Kills the operation at `tries` random moments up to a little past its whole length; for each,
  // the files named are either all the old ones or all the new ones (a set), and nothing else is
  // left in the folder.
  void kill_at_random(int tries, const std::vector<std::string>& replaced) {
    std::mt19937 random(20261225);
    std::uniform_int_distribution<std::int64_t> moment(0, took_.count() * 6 / 5);
    int old_kept = 0;
    int new_found = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
      const std::chrono::microseconds after(moment(random));
      SCOPED_TRACE("killed after " + std::to_string(after.count()) + " us");
      TempFolder folder;
      lay_out(folder);
      killed_after(folder.path(), input_, after);
      bool all_old = true;
      bool all_new = true;
      for (const std::string& name : replaced) {
        const std::string left = read_file(folder / name);
        const bool is_old = seed_.contains(name) ? left == seed_.at(name) : !file_exists(folder / name);
        const bool is_new = left == complete_[name];
        EXPECT_TRUE(is_old || is_new) << name << ": " << left.size() << " bytes, neither the old nor the new";
        all_old = all_old && is_old;
        all_new = all_new && is_new;
      }
      // Only a kill between naming the new files and renaming them leaves anything else: the marker
      // of the renames, and new files under a hidden name, which a later run removes.
      bool marked = false;
      for (const std::string& name : strays(folder.path())) {
        if (name == "elig.renaming") {
          marked = true;
          continue;
        }
        const auto of = std::find_if(replaced.begin(), replaced.end(), [&](const std::string& file) {
          return name.starts_with("." + file + ".new.");
        });
        ASSERT_NE(of, replaced.end()) << name << " left behind";
        const std::string held = read_file(folder / name);
        // Empty when the kill came as the name was taken, before the new file was linked to it.
        EXPECT_TRUE(held.empty() || held == complete_[*of])
            << name << " is not a whole new " << *of << ": " << held.size() << " bytes of "
            << complete_[*of].size();
        ++leftovers_;
      }
      EXPECT_TRUE(all_old || all_new || marked) << "a set of two allotments without the marker";
      old_kept += all_old ? 1 : 0;
      new_found += all_new && !all_old ? 1 : 0;
      EXPECT_EQ(read_file(folder / "student"), seed_["student"]);
    }
    std::cout << "kills that left the old files: " << old_kept << ", the new ones: " << new_found << " of "
              << tries << ", whole new files under their hidden names: " << leftovers_
              << " (the whole run took " << took_.count() << " us)\n";
    // The moments spread over the whole run: some kills must have come before the end.
    EXPECT_GT(old_kept, 0);
  }

  std::map<std::string, std::string> seed_;
  std::string input_;
  std::chrono::microseconds took_{0};
  int leftovers_ = 0;
  std::map<std::string, std::string> complete_;
};

TEST_F(KilledReplacement, AllotmentLeavesTheEligibilityFilesOfOnePassWhole) {
  std::map<std::string, std::string> seed;
  seed["student"] = bytes_of(bench::make_table(bench::Distribution::Uniform, 200'000, 7));
  seed["criteria"] = bytes_of(CriteriaRecord{40, 55, 30, 100, 100, 100});
  // The last pass's files: an earlier register's applicants.
  for (const char* name : eligibility_files) {
    seed[name] = bytes_of(bench::make_table(bench::Distribution::Uniform, 300, 11));
  }
  run_whole(seed, "1\n3\n");
  kill_at_random(40, {"elig_sc", "eligcom", "eligart"});
}

TEST_F(KilledReplacement, MeritListLeavesTheMeritFileWhole) {
  std::vector<StudentRecord> eligible = bench::make_table(bench::Distribution::Shuffled, 400'000, 5);
  for (StudentRecord& record : eligible) record.stream = record.preference = 1;
  std::map<std::string, std::string> seed;
  seed["student"] = "";
  seed["elig_sc"] = bytes_of(eligible);
  seed["sell_sc"] = bytes_of(std::vector<StudentRecord>(eligible.begin(), eligible.begin() + 1000));
  run_whole(seed, "1\n7\n1\nn\n");
  kill_at_random(40, {"sell_sc"});
}

TEST(TwoCopies, RegisteringIntoOneFolderAtOnceKeepEveryApplicantWhole) {
  TempFolder folder;
  const std::vector<Applicant> first = numbered_applicants('A', 1000, 1);
  const std::vector<Applicant> second = numbered_applicants('B', 1000, 5001);
  const std::array<RunResult, 2> results = register_at_once(folder.path(), first, second);
  for (const RunResult& result : results) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
  }
  const std::string stored = read_file(folder / "student");
  ASSERT_EQ(stored.size(), 52u * 2000);
  std::vector<StudentRecord> of_first;
  std::vector<StudentRecord> of_second;
  std::size_t switches = 0;
  char last = 0;
  for (const StudentRecord& record : read_records(folder / "student")) {
    (record.name[0] == 'A' ? of_first : of_second).push_back(record);
    switches += last != 0 && record.name[0] != last ? 1 : 0;
    last = record.name[0];
  }
  // Each copy's applicants whole, each once, in the order that copy took them.
  EXPECT_EQ(bytes_of(of_first), bytes_of(records_of(first)));
  EXPECT_EQ(bytes_of(of_second), bytes_of(records_of(second)));
  std::cout << "the two copies' records alternate " << switches << " times in the file\n";
}

}  // namespace
}  // namespace admission::testing
