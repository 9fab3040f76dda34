// The fuzz target's in-memory session, run in the normal suite: every corpus session keeps the
// file rules, sessions stay independent of the ones before, and pathological inputs end quickly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "menu_session.h"
#include "record_files.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

using admission::fuzzing::last_session_output_size;
using admission::fuzzing::run_menu_session;

std::vector<std::filesystem::path> corpus() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ADMISSION_FUZZ_CORPUS))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override { folder_.enter(); }
  TempFolder folder_;
};

// A file the last session left, in memory; empty when there is none.
std::string session_file(const std::string& name) {
  const admission::fuzzing::SessionFiles files = admission::fuzzing::session_files();
  const auto found = files.find(name);
  return found == files.end() ? std::string() : found->second;
}

// What a session leaves: its screen's size and the register.
std::pair<std::size_t, std::string> outcome() {
  return {last_session_output_size(), session_file("student")};
}

// The session folder has an administrator, so the fuzz target reaches criteria entry too. The
// sessions remember the hashes they computed: a wrong password after the right one is still
// refused, and the right one admitted again.
TEST_F(Session, AdministratorOfTheSessionFolderCanEnterCriteria) {
  EXPECT_EQ(run_menu_session("1\n1\nadmin\ns3cret\n65 1 55 2 45 3\n8\n0\n"), "");
  EXPECT_EQ(session_file("criteria"), bytes_of(CriteriaRecord{65, 55, 45, 1, 2, 3}));
  for (const char* wrong : {"guess", "s3cre", "s3cret1", "S3cret"}) {
    EXPECT_EQ(run_menu_session(std::string("1\n1\nadmin\n") + wrong + "\n65 1 55 2 45 3\n8\n0\n"), "");
    EXPECT_EQ(session_file("criteria"), bytes_of(CriteriaRecord{50, 60, 40, 5, 5, 5})) << wrong;
  }
  EXPECT_EQ(run_menu_session("1\n1\nadmin\ns3cret\n70 1 50 2 40 3\n8\n0\n"), "");
  EXPECT_EQ(session_file("criteria"), bytes_of(CriteriaRecord{70, 50, 40, 1, 2, 3}));
}

TEST_F(Session, EveryCorpusSessionKeepsTheFileRulesAndDependsOnItsInputAlone) {
  const std::vector<std::filesystem::path> files = corpus();
  ASSERT_FALSE(files.empty()) << ADMISSION_FUZZ_CORPUS;
  std::vector<std::pair<std::size_t, std::string>> first;
  for (const auto& file : files) {
    EXPECT_EQ(run_menu_session(read_file(file)), "") << file.filename();
    EXPECT_GT(last_session_output_size(), 0u) << file.filename();
    first.push_back(outcome());
  }
  // The same sessions in the opposite order: each must leave exactly what it left before.
  for (std::size_t i = files.size(); i-- > 0;) {
    EXPECT_EQ(run_menu_session(read_file(files[i])), "") << files[i].filename();
    EXPECT_TRUE(outcome() == first[i]) << files[i].filename() << " depends on the session before it";
  }
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string all;
  all.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) all += text;
  return all;
}

TEST_F(Session, PathologicalInputsEndQuickly) {
  const std::string two_applicants = "2\n1\nA\n1 60 60 60 60 60 1\ny\nB\n2 70 70 70 70 70 1\nn\n";
  struct Case {
    const char* title;
    std::string input;
    std::size_t students;  // records the register must end with
  };
  const Case cases[] = {
      {"a million menu choices outside the menu", "1\n" + repeated("9\n", 1'000'000), 0},
      {"a million answers to two pauses", "1\n" + two_applicants + "6\n" + std::string(1'000'000, 'p'), 2},
      {"a million answers to a paged list", "1\n" + two_applicants + "3\n5\n1\n" + repeated("y\n", 1'000'000),
       2},
      {"a hundred thousand applicants",
       "1\n2\n1\n" + repeated("A\n1 1 1 1 1 1 1\ny\n", 100'000) + "A\n1 1 1 1 1 1 1\nn\n3\n7\n1\nn\n",
       100'001},
      {"a number of a million digits", "1\n" + std::string(1'000'000, '9') + "\n8\n0\n", 0},
      {"a million lines without a number", repeated("x\n", 1'000'000), 0},
      {"a million blanks and nothing else", std::string(1'000'000, ' '), 0},
  };
  for (const Case& c : cases) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_menu_session(c.input), "") << c.title;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), 20.0) << c.title;
    EXPECT_EQ(session_file("student").size(), 52 * c.students) << c.title;
    std::cout << c.title << ": " << took.count() << " s\n";
  }
}

}  // namespace
}  // namespace admission::testing
