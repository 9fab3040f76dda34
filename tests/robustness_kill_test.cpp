// Kills and company: SIGKILL at a registration prompt or in the middle of an allotment pass over a
// large register, and two copies of the program registering into one folder at the same time.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <iostream>
#include <map>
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

std::size_t size_of(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

class KilledAllotment : public ::testing::Test {
 protected:
  void SetUp() override {
    students_ = bytes_of(bench::make_table(bench::Distribution::Uniform, 200'000, 7));
    criteria_ = bytes_of(CriteriaRecord{40, 55, 30, 100, 100, 100});
    TempFolder reference;
    lay_out(reference);
    RunOptions options;
    options.input = "1\n3\n8\n0\n";
    options.folder = reference.path();
    options.timeout_seconds = 60;
    ASSERT_EQ(run_program(built_program(), options).exit_status, 0);
    for (const char* name : eligibility_files) {
      complete_[name] = read_file(reference / name);
      complete_size_ += complete_[name].size();
    }
  }
  void lay_out(const TempFolder& folder) {
    write_file(folder / "student", students_);
    write_file(folder / "criteria", criteria_);
    for (const char* name : eligibility_files) write_file(folder / name, std::string(52 * 3, 'o'));
  }
  std::size_t eligibility_size(const TempFolder& folder) {
    std::size_t total = 0;
    for (const char* name : eligibility_files) total += size_of(folder / name);
    return total;
  }
  std::string students_;
  std::string criteria_;
  std::map<std::string, std::string> complete_;
  std::size_t complete_size_ = 0;
  std::size_t torn_tails_ = 0;
};

TEST_F(KilledAllotment, RerunRestoresTheEligibilityFilesOfAnUninterruptedPass) {
  ASSERT_GT(complete_size_, 52u * 100'000);
  std::size_t killed_mid_pass = 0;
  // The moment of each kill: once the eligibility files together hold this share of the whole.
  for (double share : {0.0, 0.01, 0.1, 0.4, 0.8}) {
    SCOPED_TRACE("killed at share " + std::to_string(share));
    TempFolder folder;
    lay_out(folder);
    {
      RunningProgram program("/bin/sh", folder.path(),
                             {"-c", "exec \"$0\" >/dev/null", built_program().string()});
      program.send("1\n3\n");
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      const auto wanted = static_cast<std::size_t>(share * static_cast<double>(complete_size_));
      while (share > 0 && eligibility_size(folder) < wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      program.kill_now();
    }
    bool mid_pass = false;
    for (const char* name : eligibility_files) {
      const std::string left = read_file(folder / name);
      const bool untouched = left == std::string(52 * 3, 'o');
      // SIGKILL can stop the kernel between the pages of one 64 KiB write, leaving a torn last
      // record; every reader skips such a tail, and the rerun below empties the file anyway.
      const std::string whole = left.substr(0, left.size() / 52 * 52);
      EXPECT_TRUE(untouched || is_record_prefix(whole, complete_[name]))
          << name << ": " << left.size() << " bytes";
      if (left.size() % 52 != 0) ++torn_tails_;
      mid_pass = mid_pass || (!untouched && left != complete_[name]);
    }
    killed_mid_pass += mid_pass ? 1 : 0;
    EXPECT_EQ(read_file(folder / "student"), students_);

    RunOptions rerun;
    rerun.input = "1\n3\n8\n0\n";
    rerun.folder = folder.path();
    rerun.timeout_seconds = 60;
    EXPECT_EQ(run_program(built_program(), rerun).exit_status, 0);
    for (const char* name : eligibility_files)
      EXPECT_TRUE(read_file(folder / name) == complete_[name]) << name;
  }
  RecordProperty("kills_mid_pass", static_cast<int>(killed_mid_pass));
  std::cout << "kills that landed in the middle of the pass: " << killed_mid_pass
            << " of 5; torn last records: " << torn_tails_ << "\n";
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
