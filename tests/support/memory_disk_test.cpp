// The disk in memory against the real one: the file layer must see the same files, the same errors
// and the same reports on both, so that what the fuzz target and the unit tests find on it holds
// for the programs.
#include "support/memory_disk.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "records/data_file.h"
#include "records/file_access.h"
#include "records/file_problems.h"
#include "records/replace_file.h"
#include "records/shared_file.h"
#include "temp_folder.h"

namespace admission {
namespace {

StudentRecord applicant(const char* name, std::int32_t roll) {
  StudentRecord record{};
  store_name(name, record);
  record.roll = roll;
  record.preference = 1;
  return record;
}

std::string bytes_of(const StudentRecord& record) {
  return {reinterpret_cast<const char*>(&record), sizeof record};
}

std::string error_text(FileError error) { return error ? error.reason() : "ok"; }

// Reports of file problems, as lines.
class Reports {
 public:
  Reports() {
    set_file_problem_reporter([this](const FileProblem& problem) {
      lines_.push_back(std::to_string(static_cast<int>(problem.kind)) + " " + std::string(problem.name) +
                       " " + error_text(problem.error) + " " + std::to_string(problem.removed_bytes));
    });
  }
  ~Reports() { set_file_problem_reporter(nullptr); }
  Reports(const Reports&) = delete;
  Reports& operator=(const Reports&) = delete;
  std::vector<std::string>& lines() { return lines_; }

 private:
  std::vector<std::string> lines_;
};

std::string whole(const char* name) {
  std::string text;
  const FileError error = read_small_file(name, OpenCheck::RegularFileNoLink, 1 << 20, text);
  return error ? "<" + error_text(error) + ">" : text;
}

// What the file layer makes of one folder, step by step, in the current disk and folder.
std::vector<std::string> exercise() {
  std::vector<std::string> seen;
  Reports reports;
  start_file_operation();
  const auto note = [&seen](std::string what) { seen.push_back(std::move(what)); };
  {
    DataFile file("student", FileMode::WriteTruncate);
    const StudentRecord asha = applicant("Asha", 1);
    file.write_record(&asha, sizeof asha);
  }
  // A torn tail, cut before the next append and told of.
  {
    Opened opened = open_file("student", O_WRONLY | O_APPEND, OpenCheck::RegularFileNoLink);
    note(error_text(write_all(opened.file.fd(), "torn")));
  }
  {
    DataFile file("student", FileMode::WriteAppend);
    const StudentRecord ravi = applicant("Ravi", 2);
    file.write_record(&ravi, sizeof ravi);
  }
  note(whole("student"));
  {
    DataFile file("student", FileMode::ReadExisting);
    StudentRecord first{};
    note(file.read_record(&first, sizeof first) ? std::string(name_of(first)) : "no record");
    note(std::to_string(file.read_to_end().size()) + " more");
    note(file.last_changed() ? "has a time" : "no time");
  }
  {
    DataFile file("student", FileMode::ReadWriteExisting);
    const StudentRecord mira = applicant("Mira", 3);
    file.write_record(&mira, sizeof mira);
  }
  note(whole("student"));
  {
    DataFile missing("criteria", FileMode::ReadExisting);
    CriteriaRecord criteria{};
    note(missing.read_record(&criteria, sizeof criteria) ? "read" : "missing reads nothing");
    note(missing.is_open() ? "open" : "not open");
  }
  note(error_text(create_new_file("criteria")));
  note(error_text(create_new_file("criteria")));
  {
    DataFile file("criteria", FileMode::ReadExisting);
    CriteriaRecord criteria{7, 7, 7, 7, 7, 7};
    note(file.reread_first_record(&criteria, sizeof criteria) ? "whole" : "empty");
  }
  note(error_text(replace_file("admin.conf", "admin_user = a\n", 0600)));
  struct stat status {};
  std::string text;
  note(error_text(read_small_file("admin.conf", OpenCheck::RegularFileNoLink, 4, text, &status)));
  note(error_text(read_small_file("admin.conf", OpenCheck::RegularFileNoLink, 100, text, &status)) + " " +
       text + std::to_string(status.st_mode & 07777));
  {
    DataFile file("elig_sc", FileMode::EmptyThenAppend, Writes::Batched);
    const StudentRecord records[] = {applicant("B1", 4), applicant("B2", 5)};
    file.write_records(records, 2, sizeof(StudentRecord));
  }
  note(whole("elig_sc"));
  // A bulk append that its writer refuses at the end leaves the register as it was.
  {
    SharedFile shared;
    note(error_text(shared.open("student", sizeof(StudentRecord))));
    Opened source = open_anonymous_file(".");
    note(error_text(source.error));
    note(error_text(write_all(source.file.fd(), bytes_of(applicant("Imported", 9)))));
    note(error_text(shared.append(source.file.fd(), sizeof(StudentRecord), [] { return false; })));
    note(error_text(shared.append(source.file.fd(), sizeof(StudentRecord), [] { return true; })));
    note(std::to_string(shared.size()));
  }
  note(whole("student"));
  note(name_exists("student.appending") ? "journal left" : "no journal");
  note(error_text(rename_file("elig_sc", "eligcom")) + " " + whole("elig_sc") + " " + whole("eligcom"));
  note(error_text(remove_file("eligcom")) + " " + error_text(remove_file("eligcom")));
  for (std::string& line : reports.lines()) seen.push_back("report: " + line);
  return seen;
}

TEST(MemoryDisk, TheFileLayerSeesWhatItSeesOnTheRealDisk) {
  std::vector<std::string> real;
  {
    testing::TempFolder folder;
    folder.enter();
    real = exercise();
  }
  MemoryDisk memory;
  const UsingDisk in_memory(memory);
  const std::vector<std::string> in_memory_seen = exercise();
  EXPECT_EQ(in_memory_seen, real);
  EXPECT_EQ(memory.open_descriptors(), 0u) << "a descriptor left open";
  EXPECT_EQ(memory.contents("student"), whole("student"));
}

// A disk that fills up after every possible number of bytes: the register holds whole records of
// the applicants written before, in order, and the failure is told of once.
TEST(MemoryDisk, AFullDiskAtAnyByteLeavesWholeRecordsOnly) {
  const std::vector<StudentRecord> applicants = {applicant("A", 1), applicant("B", 2), applicant("C", 3)};
  for (const Writes writes : {Writes::Immediate, Writes::Batched}) {
    for (std::uint64_t space = 0; space <= 3 * sizeof(StudentRecord) + 1; ++space) {
      MemoryDisk memory;
      const UsingDisk in_memory(memory);
      memory.limit_space(space);
      Reports reports;
      start_file_operation();
      {
        DataFile file("student", FileMode::WriteAppend, writes);
        for (const StudentRecord& record : applicants) file.write_record(&record, sizeof record);
      }
      const std::string stored = memory.contents("student").value_or("");
      SCOPED_TRACE("space " + std::to_string(space) + (writes == Writes::Batched ? ", batched" : ""));
      ASSERT_EQ(stored.size() % sizeof(StudentRecord), 0u);
      for (std::size_t k = 0; k < stored.size() / sizeof(StudentRecord); ++k) {
        EXPECT_EQ(stored.substr(k * sizeof(StudentRecord), sizeof(StudentRecord)), bytes_of(applicants[k]));
      }
      const bool all_fit = space >= 3 * sizeof(StudentRecord);
      // A write that stops short is cut back to the whole records it got out.
      EXPECT_EQ(stored.size(),
                std::min<std::uint64_t>(space / sizeof(StudentRecord), 3) * sizeof(StudentRecord));
      EXPECT_EQ(reports.lines().size(), all_fit ? 0u : 1u);
    }
  }
}

}  // namespace
}  // namespace admission
