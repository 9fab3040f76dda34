// Loading the criteria, on its own and through the reader of an allotment pass.
#include "records/criteria.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigset_t is POSIX, not in <csignal>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "record_files.h"
#include "shell/session.h"
#include "temp_folder.h"

namespace admission {
namespace {

using admission::testing::bytes_of;
using admission::testing::TempFolder;
using admission::testing::write_file;

// Writes over the file's first bytes in place, as criteria entry does.
void overwrite_start(const char* name, const CriteriaRecord& criteria) {
  std::fstream file(name, std::ios::binary | std::ios::in | std::ios::out);
  file.write(reinterpret_cast<const char*>(&criteria), sizeof criteria);
}

class LoadCriteria : public ::testing::Test {
 protected:
  void SetUp() override { folder_.enter(); }
  void TearDown() override { session().criteria = {}; }
  TempFolder folder_;
};

TEST_F(LoadCriteria, EveryLoadOfAReaderSeesTheFileAsItIsNow) {
  CriteriaReader reader;
  CriteriaRecord criteria{7, 7, 7, 7, 7, 7};
  reader.load(criteria);
  EXPECT_EQ(criteria.sc_marks, 7);  // no file yet: the criteria stay
  write_file("criteria", bytes_of(CriteriaRecord{60, 50, 40, 1, 2, 3}));
  reader.load(criteria);
  EXPECT_EQ(criteria.sc_marks, 60);
  overwrite_start("criteria", {65, 55, 45, 1, 2, 3});
  reader.load(criteria);
  EXPECT_EQ(criteria.com_marks, 55);
  write_file("criteria", std::string("\x10\0\0\0", 4));  // emptied and refilled with 4 bytes
  reader.load(criteria);
  EXPECT_EQ(criteria.sc_marks, 16);
  EXPECT_EQ(criteria.com_marks, 55);
}

// Writes a new file beside it and renames it over the name, as editors and `mv` do.
void replace(const char* name, const CriteriaRecord& criteria) {
  write_file("criteria.new", bytes_of(criteria));
  std::filesystem::rename("criteria.new", name);
}

// Between two loads the name comes to stand for another file in every way a folder allows; the
// reader, which holds the file it found open, must read the one the name stands for now, as an
// open at that load would.
TEST_F(LoadCriteria, ReaderSeesTheFileTheNameStandsForAtEachLoad) {
  struct Step {
    const char* change;
    void (*make)();
    std::int32_t expected_sc_marks;
  };
  const Step steps[] = {
      {"created by a rename",
       [] {
         replace("criteria", {10, 0, 0, 0, 0, 0});
       },
       10},
      {"replaced by a rename",
       [] {
         replace("criteria", {20, 0, 0, 0, 0, 0});
       },
       20},
      {"written over in place",
       [] {
         overwrite_start("criteria", {30, 0, 0, 0, 0, 0});
       },
       30},
      {"removed: the criteria stay", [] { std::filesystem::remove("criteria"); }, 30},
      {"created afresh",
       [] {
         write_file("criteria", bytes_of(CriteriaRecord{40, 0, 0, 0, 0, 0}));
       },
       40},
      {"replaced by a hard link",
       [] {
         write_file("other", bytes_of(CriteriaRecord{50, 0, 0, 0, 0, 0}));
         std::filesystem::remove("criteria");
         std::filesystem::create_hard_link("other", "criteria");
       },
       50},
      {"the other name written over: the same file",
       [] {
         overwrite_start("other", {55, 0, 0, 0, 0, 0});
       },
       55},
      {"replaced by a symbolic link, which is not opened: the criteria stay",
       [] {
         write_file("target", bytes_of(CriteriaRecord{60, 0, 0, 0, 0, 0}));
         std::filesystem::remove("criteria");
         std::filesystem::create_symlink("target", "criteria");
       },
       55},
      {"the link replaced by a file",
       [] {
         replace("criteria", {70, 0, 0, 0, 0, 0});
       },
       70},
      {"made unreadable, which an open could not read: the criteria stay",
       [] {
         replace("criteria", {80, 0, 0, 0, 0, 0});
         std::filesystem::permissions("criteria", std::filesystem::perms::none);
       },
       geteuid() == 0 ? 80 : 70},
      {"readable again", [] { std::filesystem::permissions("criteria", std::filesystem::perms::owner_read); },
       80},
  };
  CriteriaReader reader;
  CriteriaRecord criteria{};
  reader.load(criteria);
  EXPECT_EQ(criteria.sc_marks, 0);
  for (const Step& step : steps) {
    step.make();
    reader.load(criteria);
    EXPECT_EQ(criteria.sc_marks, step.expected_sc_marks) << step.change;
    reader.load(criteria);  // and again with nothing changed
    EXPECT_EQ(criteria.sc_marks, step.expected_sc_marks) << step.change << ", loaded again";
  }
}

// The watch says so after each change of what the name stands for, by the kernel's signal, by
// reading the kernel's events and by comparing the file's identity, and says nothing while nothing
// changes.
TEST_F(LoadCriteria, EntryWatchSeesEveryChangeOfTheName) {
  using Method = EntryWatch::Method;
  for (const Method method : {Method::Automatic, Method::Polled, Method::Identity}) {
    SCOPED_TRACE(method == Method::Automatic ? "signalled"
                 : method == Method::Polled  ? "polled"
                                             : "identity");
    std::filesystem::remove("criteria");
    EntryWatch watch("criteria", method);
    EXPECT_TRUE(watch.changed()) << "the first ask";
    EXPECT_FALSE(watch.changed());
    write_file("criteria", "x");
    EXPECT_TRUE(watch.changed()) << "created";
    EXPECT_FALSE(watch.changed());
    replace("criteria", {});
    // Told by the time the rename returns, before anyone asks, where the kernel signals it.
    EXPECT_EQ(watch.news_since_ask(), method == Method::Automatic);
    EXPECT_TRUE(watch.changed()) << "renamed over";
    EXPECT_FALSE(watch.news_since_ask());
    EXPECT_FALSE(watch.changed());
    write_file("unrelated", "y");
    std::filesystem::rename("unrelated", "unrelated2");
    std::filesystem::remove("unrelated2");
    EXPECT_FALSE(watch.changed()) << "another name";
    std::filesystem::permissions("criteria", std::filesystem::perms::owner_read);
    EXPECT_TRUE(watch.changed()) << "permissions";
    std::filesystem::remove("criteria");
    EXPECT_TRUE(watch.changed()) << "removed";
    EXPECT_FALSE(watch.changed());
  }
}

// A program started with SIGIO blocked would never be told: the watch reads the events instead.
TEST_F(LoadCriteria, WatchWithItsSignalBlockedStillSeesARename) {
  sigset_t sigio;
  sigemptyset(&sigio);
  sigaddset(&sigio, SIGIO);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sigio, &before), 0);
  write_file("criteria", bytes_of(CriteriaRecord{10, 0, 0, 0, 0, 0}));
  {
    CriteriaReader reader;
    CriteriaRecord criteria{};
    reader.load(criteria);
    EXPECT_EQ(criteria.sc_marks, 10);
    replace("criteria", {20, 0, 0, 0, 0, 0});
    reader.load(criteria);
    EXPECT_EQ(criteria.sc_marks, 20);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST_F(LoadCriteria, ShortFileReplacesOnlyItsLeadingBytes) {
  write_file("criteria", bytes_of(CriteriaRecord{60, 50, 40, 1, 2, 3}).substr(0, 6));
  for (bool through_reader : {false, true}) {
    CriteriaRecord& criteria = session().criteria;
    criteria = CriteriaRecord{7, 0x7F7F7F7F, 7, 7, 7, 7};
    if (through_reader) {
      CriteriaReader reader;
      reader.load(criteria);
    } else {
      load_criteria();
    }
    EXPECT_EQ(criteria.sc_marks, 60) << through_reader;
    EXPECT_EQ(criteria.com_marks, 0x7F7F0032) << through_reader;  // its two low bytes only
    EXPECT_EQ(criteria.art_seats, 7) << through_reader;
  }
}

}  // namespace
}  // namespace admission
