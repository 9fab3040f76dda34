// Record computations and the data-file rules: whole records only, partial tails, failed streams.
#include "records/records.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "record_files.h"
#include "records/data_file.h"
#include "records/file_access.h"
#include "records/file_problems.h"
#include "temp_folder.h"

namespace admission {
namespace {

using admission::testing::bytes_of;
using admission::testing::read_file;
using admission::testing::TempFolder;
using admission::testing::write_file;

// The extremes of the record's 32-bit fields: five of either overflow 32 bits when summed, and no
// stream has them as its code.
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// Takes the five marks in the order of the record's fields; the name, roll, preference and stream
// stay zero.
StudentRecord student(std::int32_t eng, std::int32_t math, std::int32_t science, std::int32_t sst,
                      std::int32_t language) {
  StudentRecord record{};
  record.eng = eng;
  record.math = math;
  record.science = science;
  record.sst = sst;
  record.language = language;
  return record;
}

// Integer division drops the fraction toward zero, so -7 / 5 gives -1 and -4 / 5 gives 0, where
// rounding down would give -2 and -1. Marks outside 0 to 100 count as they stand: 650 / 5 is 130.
TEST(Percentage, TruncatesTowardZeroWithoutClamping) {
  struct Case {
    StudentRecord record;
    std::int32_t expected;
  };
  // The last row needs the 64-bit sum as well: two of each extreme add up to -2, and the 4 makes
  // it 2, whose fifth truncates to 0.
  const Case cases[] = {
      {student(50, 60, 70, 80, 94), 70},
      {student(-7, 0, 0, 0, 0), -1},
      {student(-4, 0, 0, 0, 0), 0},
      {student(-6, 0, 0, 0, 0), -1},
      {student(100, 100, 100, 100, 100), 100},
      {student(200, 150, 100, 100, 100), 130},
      {student(50, 50, 50, 50, 51), 50},
      {student(int_max, int_max, int_max, int_max, int_max), int_max},
      {student(int_min, int_min, int_min, int_min, int_min), int_min},
      {student(int_max, int_max, int_min, int_min, 4), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(percentage(c.record), c.expected);
}

TEST(StreamName, NamesEveryCode) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {-1, "Not assigned"}, {0, "Nill"},  {1, "Science"}, {2, "Commerce"},   {3, "Arts"},
      {4, "None"},          {-2, "None"}, {7, "None"},    {int_min, "None"}, {int_max, "None"},
  };
  for (const auto& [stream_code, name] : cases) EXPECT_STREQ(stream_name(stream_code), name) << stream_code;
}

// An expected code of 0 stands for a null stream. The byte 0xc5 is 'E' with its top bit set, so a
// comparison that folded case by ignoring that bit would wrongly accept the last word.
TEST(StreamNamed, TakesTheWordInAnyCaseAndNothingElse) {
  const std::pair<std::string_view, std::int32_t> cases[] = {
      {"science", 1}, {"Science", 1}, {"SCIENCE", 1}, {"commerce", 2}, {"CoMmErCe", 2},   {"ARTS", 3},
      {"art", 0},     {"artss", 0},   {"", 0},        {"1", 0},        {"scienc\xc5", 0},
  };
  for (const auto& [word, stream_code] : cases) {
    const Stream* stream = stream_named(word);
    EXPECT_EQ(stream != nullptr ? code(stream->code) : 0, stream_code) << word;
  }
}

TEST(NameOf, StopsAtTheTerminatorOrTheFieldEnd) {
  StudentRecord record{};
  // Fourteen bytes take in the embedded zero and the text after it, as when a shorter name is
  // stored over a longer one.
  std::memcpy(record.name, "Asha\0left over", 14);
  EXPECT_EQ(name_of(record), "Asha");
  std::memset(record.name, 'x', sizeof record.name);
  // The roll follows the name's 20 bytes directly. Filling it with nonzero bytes means that a
  // search running past the field would return more than the 20 expected.
  record.roll = 0x41414141;
  EXPECT_EQ(name_of(record), std::string(20, 'x'));
}

// Gives each test its own folder, since the tests use relative file names, and a fresh file
// operation, since a problem already told in the current operation is not told again.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.enter();
    start_file_operation();
  }
  void TearDown() override {
    // The reporters capture locals of the test body, which are gone by now, so the reporter is
    // replaced before anything else can call it.
    set_file_problem_reporter(nullptr);
    start_file_operation();
  }
  TempFolder folder_;
};

// Sets all 52 bytes alike, numbers included, so a comparison of bytes shows exactly which part of
// a record was written. Such a name has no terminator unless the byte is zero.
StudentRecord filled(char byte) {
  StudentRecord record;
  std::memset(&record, byte, sizeof record);
  return record;
}

// The file holds 52 + 52 + 26 bytes. The third read fails, yet its 26 bytes are already in the
// destination, so a caller must not take the record as unchanged after a false return.
TEST_F(DataFileTest, PartialTailLandsInTheLeadingBytes) {
  write_file("student", bytes_of(filled('a')) + bytes_of(filled('b')) + std::string(26, 'c'));
  DataFile file("student", FileMode::ReadExisting);
  StudentRecord record = filled('z');
  ASSERT_TRUE(file.read_record(&record, sizeof record));
  EXPECT_EQ(bytes_of(record), bytes_of(filled('a')));
  ASSERT_TRUE(file.read_record(&record, sizeof record));
  // A new filler makes the bytes that the failed read leaves alone visible: the last 26 must still
  // be 'z'.
  record = filled('z');
  EXPECT_FALSE(file.read_record(&record, sizeof record));
  EXPECT_EQ(bytes_of(record), std::string(26, 'c') + std::string(26, 'z'));
  EXPECT_TRUE(file.failed());
  // Failed is final: later reads leave the destination alone.
  record = filled('q');
  EXPECT_FALSE(file.read_record(&record, sizeof record));
  EXPECT_EQ(bytes_of(record), bytes_of(filled('q')));
}

TEST_F(DataFileTest, ShortFilesYieldNoRecord) {
  // An empty file, a single byte, and one byte less than a record.
  for (std::size_t size : {0u, 1u, 51u}) {
    write_file("student", std::string(size, 'x'));
    DataFile file("student", FileMode::ReadExisting);
    StudentRecord record{};
    EXPECT_FALSE(file.read_record(&record, sizeof record)) << size;
  }
}

// 260,000 bytes in records of 52, a size that divides no power of two, so records straddle the
// edges of a buffer of such a size. The changing letters expose a record that is lost, repeated or
// out of place.
TEST_F(DataFileTest, ReadsManyRecordsAcrossBufferBoundaries) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += bytes_of(filled(static_cast<char>('a' + i % 26)));
  write_file("elig_sc", bytes + "xyz");
  DataFile file("elig_sc", FileMode::ReadExisting);
  StudentRecord record{};
  std::string seen;
  while (file.read_record(&record, sizeof record)) seen += bytes_of(record);
  // The three bytes after the last whole record end the loop and are not handed out as a record.
  EXPECT_EQ(seen, bytes);
}

// Both modes need an existing file. Without one, a read leaves the destination as it was, a write
// is dropped, and closing creates nothing.
TEST_F(DataFileTest, MissingFileFailsWithoutCreatingIt) {
  for (FileMode mode : {FileMode::ReadExisting, FileMode::ReadWriteExisting}) {
    DataFile file("criteria", mode);
    CriteriaRecord criteria{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(file.read_record(&criteria, sizeof criteria));
    EXPECT_EQ(criteria.sc_marks, 1);
    file.write_record(&criteria, sizeof criteria);
    file.close();
    EXPECT_FALSE(testing::file_exists("criteria"));
  }
}

// Each DataFile dies within its braces, so whatever it still held is written out before the file
// is read back.
TEST_F(DataFileTest, OpenModesKeepOrEmptyTheFile) {
  const StudentRecord one = filled('1');
  const StudentRecord two = filled('2');
  write_file("student", bytes_of(one));
  { DataFile("student", FileMode::WriteAppend).write_record(&two, sizeof two); }
  EXPECT_EQ(read_file("student"), bytes_of(one) + bytes_of(two));
  { DataFile("student", FileMode::WriteTruncate).write_record(&two, sizeof two); }
  EXPECT_EQ(read_file("student"), bytes_of(two));
  { DataFile file("student", FileMode::WriteTruncate, Writes::Batched); }
  // Opening with WriteTruncate empties the file even when no record follows.
  EXPECT_EQ(read_file("student"), "");
}

// Writing starts at the first byte and does not shorten the file: 24 of the 40 bytes change and
// the other 16 stay.
TEST_F(DataFileTest, ReadWriteReplacesOnlyTheLeadingBytes) {
  write_file("criteria", std::string(40, 'x'));
  CriteriaRecord criteria{1, 2, 3, 4, 5, 6};
  { DataFile("criteria", FileMode::ReadWriteExisting).write_record(&criteria, sizeof criteria); }
  std::string bytes = read_file("criteria");
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(bytes.substr(0, 24), std::string(reinterpret_cast<const char*>(&criteria), 24));
  EXPECT_EQ(bytes.substr(24), std::string(16, 'x'));
}

// The 156,000 bytes are compared only after the inner scope has closed the file, because batched
// records may wait in memory until then.
TEST_F(DataFileTest, BatchedWritesKeepEveryRecordInOrder) {
  std::string expected;
  {
    DataFile file("sell_sc", FileMode::WriteTruncate, Writes::Batched);
    for (int i = 0; i < 3000; ++i) {
      StudentRecord record = filled(static_cast<char>(i));
      file.write_record(&record, sizeof record);
      expected += bytes_of(record);
    }
  }
  EXPECT_EQ(read_file("sell_sc"), expected);
}

// Told problems, as the program would tell them.
struct Told {
  FileProblem::Kind kind;
  std::string name;
  FileError::Kind error;
  // The errno that goes with a System error; the link and not-regular cases below expect 0.
  int number;
  bool operator==(const Told&) const = default;
};

// The reporter keeps a reference to the vector, so the vector must live as long as problems can be
// reported to it.
std::vector<Told>& listen(std::vector<Told>& told) {
  set_file_problem_reporter([&told](const FileProblem& problem) {
    told.push_back({problem.kind, std::string(problem.name), problem.error.kind, problem.error.number});
  });
  return told;
}

// Runs all 20 pairs of place and mode. Every open must fail, and the read, write and close that
// follow must neither add a second report nor reach through the link.
TEST_F(DataFileTest, NoModeOpensALinkFolderOrFifoAndEachSaysWhatItFound) {
  write_file("elsewhere", "someone else's file\n");
  struct Place {
    const char* what;
    bool (*make)();
    FileError::Kind error;
    int number;
  };
  const Place places[] = {
      {"link", [] { return symlink("elsewhere", "student") == 0; }, FileError::Kind::SymbolicLink, 0},
      {"dangling link", [] { return symlink("absent", "student") == 0; }, FileError::Kind::SymbolicLink, 0},
      {"FIFO", [] { return mkfifo("student", 0666) == 0; }, FileError::Kind::NotRegular, 0},
      {"folder", [] { return mkdir("student", 0777) == 0; }, FileError::Kind::System, EISDIR},
  };
  const FileMode modes[] = {FileMode::ReadExisting, FileMode::WriteTruncate, FileMode::WriteAppend,
                            FileMode::ReadWriteExisting, FileMode::EmptyThenAppend};
  std::vector<Told> told;
  listen(told);
  for (const Place& place : places) {
    for (FileMode mode : modes) {
      SCOPED_TRACE(std::string(place.what) + ", mode " + std::to_string(static_cast<int>(mode)));
      // Removes the link itself, not what it points to, and also an empty folder; on the first
      // round there is nothing to remove, which is no error.
      std::filesystem::remove("student");
      ASSERT_TRUE(place.make());
      // The same name fails in every round, so without a new operation only the first round would
      // be told.
      start_file_operation();
      told.clear();
      DataFile file("student", mode);
      EXPECT_FALSE(file.is_open());
      StudentRecord record = filled('r');
      EXPECT_FALSE(file.read_record(&record, sizeof record));
      file.write_record(&record, sizeof record);
      file.close();
      const auto kind =
          mode == FileMode::ReadExisting ? FileProblem::Kind::CannotRead : FileProblem::Kind::CannotWrite;
      EXPECT_EQ(told, (std::vector<Told>{{kind, "student", place.error, place.number}}));
      // A mode that followed the link would have emptied or extended this file; through the
      // dangling link it would have created "absent".
      EXPECT_EQ(read_file("elsewhere"), "someone else's file\n");
      EXPECT_FALSE(testing::file_exists("absent"));
    }
  }
}

TEST_F(DataFileTest, AFailingFileIsToldOncePerOperationHoweverOftenItIsOpened) {
  ASSERT_EQ(symlink("elsewhere", "sell_sc"), 0);
  std::vector<Told> told;
  listen(told);
  start_file_operation();
  // A merit list writes its file and then reads it for the paging.
  { DataFile("sell_sc", FileMode::WriteTruncate, Writes::Batched); }
  { DataFile("sell_sc", FileMode::ReadExisting); }
  { DataFile("student", FileMode::ReadExisting); }  // missing: nothing to tell
  // The failed write-open was told first, and the failed read-open of the same name adds nothing,
  // although its kind would differ.
  EXPECT_EQ(told.size(), 1u);
  start_file_operation();
  { DataFile("sell_sc", FileMode::ReadExisting); }
  EXPECT_EQ(told.size(), 2u);
}

// The 7 bytes after the first record are no whole record. Left in place, they would put each
// appended record 7 bytes off the 52-byte grid that readers rely on.
TEST_F(DataFileTest, AppendingCutsATornTailOnceAndSaysHowMuch) {
  write_file("student", bytes_of(filled('a')) + std::string(7, 't'));
  std::vector<std::uint64_t> removed;
  set_file_problem_reporter([&](const FileProblem& problem) {
    EXPECT_EQ(problem.kind, FileProblem::Kind::TornTailRemoved);
    removed.push_back(problem.removed_bytes);
  });
  {
    DataFile file("student", FileMode::WriteAppend);
    // The second record shows that the cut is made once: the file is whole by then, so nothing
    // more is removed or told.
    for (char byte : {'b', 'c'}) {
      StudentRecord record = filled(byte);
      file.write_record(&record, sizeof record);
    }
  }
  EXPECT_EQ(read_file("student"), bytes_of(filled('a')) + bytes_of(filled('b')) + bytes_of(filled('c')));
  EXPECT_EQ(removed, std::vector<std::uint64_t>{7});
}

// Runs body with writes limited to limit bytes per file, as on a disk that fills up.
template <class Body>
void with_file_size_limit(rlim_t limit, Body body) {
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default this signal ends the process; ignored, it lets the write past the limit fail with
  // EFBIG instead.
  auto saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit limited{limit, saved.rlim_max};
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  setrlimit(RLIMIT_FSIZE, &limited);
  body();
  // The limit goes back before the handler does, so no write can meet the limit with the signal's
  // default action in force.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
}

TEST_F(DataFileTest, FailedWriteIsReportedOnceAndStoresNothingMore) {
  std::vector<std::pair<std::string, int>> reports;
  set_file_problem_reporter([&](const FileProblem& problem) {
    EXPECT_EQ(problem.kind, FileProblem::Kind::CannotWrite);
    reports.emplace_back(problem.name, problem.error.number);
  });
  for (Writes writes : {Writes::Immediate, Writes::Batched}) {
    start_file_operation();
    reports.clear();
    with_file_size_limit(0, [&] {
      DataFile file("student", FileMode::WriteAppend, writes);
      StudentRecord record = filled('r');
      for (int i = 0; i < 3; ++i) file.write_record(&record, sizeof record);
      // Closing inside the limit matters for the batched case: records still held are written
      // here, and the failure must show before the limit is lifted.
      file.close();
      EXPECT_TRUE(file.failed());
    });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "student");
    EXPECT_EQ(reports[0].second, EFBIG);
    EXPECT_EQ(read_file("student"), "");
  }
}

// The limit of 114 bytes holds two records (104) and 10 bytes of the third. That fragment is taken
// out again, and the fourth is not attempted on a failed file, so no partial record remains.
TEST_F(DataFileTest, ShortWriteKeepsWholeRecordsOnly) {
  with_file_size_limit(52 * 2 + 10, [] {
    DataFile file("student", FileMode::WriteAppend);
    for (char byte : {'a', 'b', 'c', 'd'}) {
      StudentRecord record = filled(byte);
      file.write_record(&record, sizeof record);
    }
  });
  EXPECT_EQ(read_file("student"), bytes_of(filled('a')) + bytes_of(filled('b')));
}

TEST_F(DataFileTest, ShortWriteOverOldBytesPutsThemBack) {
  // The limit lets 10 of the 24 bytes land over the old ones; they are put back.
  const std::string old = std::string(20, 'x') + "tail";
  write_file("criteria", old);
  with_file_size_limit(10, [] {
    CriteriaRecord criteria{1, 2, 3, 4, 5, 6};
    DataFile("criteria", FileMode::ReadWriteExisting).write_record(&criteria, sizeof criteria);
  });
  // The bytes to restore are the first 10, which lie below the limit, so the restoring write can
  // succeed where the full one could not.
  EXPECT_EQ(read_file("criteria"), old);
}

// A missing file is an ordinary answer for the modes that need an existing one. Only the creating
// mode, which fails because its folder is absent, has something to tell.
TEST_F(DataFileTest, OpenForWritingThatFailsIsReported) {
  std::vector<std::string> reports;
  set_file_problem_reporter([&](const FileProblem& problem) { reports.emplace_back(problem.name); });
  { DataFile file("no-such-folder/student", FileMode::WriteTruncate); }
  { DataFile file("criteria", FileMode::ReadWriteExisting); }  // missing by design: silent
  { DataFile file("student", FileMode::ReadExisting); }        // reads never report
  EXPECT_EQ(reports, std::vector<std::string>{"no-such-folder/student"});
}

}  // namespace
}  // namespace admission
