// admission-import when things go wrong: a full disk, a kill or a signal in the middle of a large
// import, an import cut short and mended by the next writer, and registrations by the dialogue
// at the same time as imports, with nothing lost on either side.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "import_support.h"
#include "records/file_access.h"

namespace admission::testing {
namespace {

const char* const journal = "student.appending";

// The journal a bulk append into the folder's register writes before it starts.
std::string journal_for(const std::filesystem::path& folder, std::uint64_t size, std::uint64_t length) {
  struct stat status {};
  EXPECT_EQ(stat((folder / "student").c_str(), &status), 0);
  return "admission append journal\ndevice " + std::to_string(status.st_dev) + "\ninode " +
         std::to_string(status.st_ino) + "\nsize " + std::to_string(size) + "\nlength " +
         std::to_string(length) + "\n";
}

// Files of the folder other than the register, the import's file and the journal.
std::vector<std::string> litter(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : data_snapshot(folder)) {
    if (name != "student" && name != "applicants.csv" && name != journal) names.push_back(name);
  }
  return names;
}

TEST(ImportOnAFullDisk, LeavesTheRegisterAsItWas) {
  const std::vector<Applicant> earlier = numbered_applicants('E', 100, 1);
  const std::vector<Applicant> more = numbered_applicants('M', 200, 1000);
  // Under 8000 bytes not even the new records fit; under 12000 they do, but not after the register.
  const std::pair<rlim_t, std::string> limits[] = {
      {8000,
       "admission-import: cannot write a temporary file in this folder: File too large; nothing was "
       "imported\n"},
      {12000, "admission-import: cannot write student: File too large; nothing was imported\n"},
  };
  // A shell's `ulimit -f` leaves SIGXFSZ to end a program that writes past the limit: the import
  // must still end with its reason, the register whole and no journal left.
  for (const bool signal_ignored : {true, false}) {
    for (const auto& [limit, message] : limits) {
      SCOPED_TRACE(std::to_string(limit) +
                   (signal_ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ as a shell leaves it"));
      TempFolder folder;
      write_file(folder / "student", bytes_of(records_of(earlier)));
      write_file(folder / "applicants.csv", csv_of(more));
      const Snapshot before = data_snapshot(folder.path());
      RunOptions options;
      options.arguments = {"applicants.csv"};
      options.folder = folder.path();
      options.file_size_limit = limit;
      options.file_size_signal_ignored = signal_ignored;
      const RunResult result = run_program(built_program("admission-import"), options);
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, message);
      EXPECT_EQ(data_snapshot(folder.path()), before);
    }
  }
}

// Under an address space limit the import ends, at whatever allocation runs short (its buffers,
// the roll sets, the thread that writes the temporary file), with one line and the register as it
// was; with room enough it imports. The limits run from just above what the program needs to be
// loaded and to grow its stack at all (below some 7 MiB the system itself fails it) to enough.
TEST(ImportUnderAMemoryLimit, SaysSoAndLeavesTheRegisterAsItWas) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory needs no address space limit";
  const std::string earlier = bytes_of(records_of(numbered_applicants('E', 2'000, 1)));
  const std::vector<Applicant> rows = numbered_applicants('I', 20'000, 100'000);
  const std::string imported = bytes_of(records_of(rows));
  for (const bool new_register : {false, true}) {
    SCOPED_TRACE(new_register ? "--new" : "appending");
    int starved = 0;
    int done = 0;
    for (rlim_t mib = 8; mib <= 64; mib += 2) {
      SCOPED_TRACE(std::to_string(mib) + " MiB");
      TempFolder folder;
      write_file(folder / "student", earlier);
      write_file(folder / "applicants.csv", csv_of(rows));
      const Snapshot before = data_snapshot(folder.path());
      RunOptions options;
      options.arguments = {"applicants.csv"};
      if (new_register) options.arguments.insert(options.arguments.begin(), "--new");
      options.folder = folder.path();
      options.address_space_limit = mib << 20;
      const RunResult result = run_program(built_program("admission-import"), options);
      EXPECT_EQ(result.signal, 0) << result.err;
      if (result.exit_status == 0) {
        ++done;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(folder / "student"), (new_register ? "" : earlier) + imported);
        EXPECT_EQ(litter(folder.path()), std::vector<std::string>{});
      } else {
        ++starved;
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        // Before the command line is read the file is not yet known.
        EXPECT_TRUE(
            result.err ==
                "admission-import: not enough memory to import applicants.csv; nothing was imported\n" ||
            result.err == "admission-import: not enough memory; nothing was imported\n")
            << result.err;
        EXPECT_EQ(data_snapshot(folder.path()), before);
      }
    }
    EXPECT_GE(starved, 1);
    EXPECT_GE(done, 1);
  }
}

// What stands in the journal's place when it is not a file is named for what it is, and nothing
// is imported; an import that needs no journal (into an empty register, or a new one) goes ahead.
TEST(ImportBesideAJournalThatIsNotOne, NamesWhatStandsThere) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* kind;
  };
  const Case cases[] = {
      {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); },
       "a folder"},
      {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "a FIFO"},
      {"a symbolic link",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("student", at); },
       "a symbolic link"},
      {"a dangling symbolic link",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("nowhere", at); },
       "a symbolic link"},
  };
  const std::string earlier = bytes_of(records_of(numbered_applicants('E', 3, 1)));
  const std::vector<Applicant> rows = numbered_applicants('I', 4, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    write_file(folder / "student", earlier);
    write_file(folder / "applicants.csv", csv_of(rows));
    c.make(folder / journal);
    const std::string said =
        std::string("admission-import: cannot write student: student.appending is ") + c.kind +
        ", not the journal an import keeps there; nothing was imported (move it away, then "
        "import again)\n";
    for (const char* option : {"--dry-run", "applicants.csv"}) {
      std::vector<std::string> arguments = {option};
      if (arguments[0] != "applicants.csv") arguments.push_back("applicants.csv");
      const RunResult result = import_in(folder.path(), arguments);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, said);
      EXPECT_EQ(read_file(folder / "student"), earlier);
      EXPECT_EQ(std::filesystem::symlink_status(folder / journal).type(),
                std::string(c.kind) == "a folder" ? std::filesystem::file_type::directory
                : std::string(c.kind) == "a FIFO" ? std::filesystem::file_type::fifo
                                                  : std::filesystem::file_type::symlink);
    }
    const RunResult fresh = import_in(folder.path(), {"--new", "applicants.csv"});
    EXPECT_EQ(fresh.exit_status, 0) << fresh.err;
    EXPECT_EQ(read_file(folder / "student"), bytes_of(records_of(rows)));
  }
}

// A kill between naming the new register beside the old one and renaming it into its place leaves
// a whole copy under a name that carries its own inode number: the next import knows it for its
// own and removes it; a file a person named so, or any other, stays.
TEST(ImportAfterAKillBeforeTheRename, RemovesTheCopyLeftAndSaysSo) {
  TempFolder folder;
  const std::string earlier = bytes_of(records_of(numbered_applicants('E', 3, 1)));
  write_file(folder / "student", earlier);
  write_file(folder / "applicants.csv", csv_of(numbered_applicants('I', 4, 100)));
  // The name the import gives its copy, as the file layer gives it.
  const std::string copy = [&] {
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    Opened anonymous = open_anonymous_file(".");
    std::string linked;
    EXPECT_FALSE(anonymous.error);
    EXPECT_FALSE(write_all(anonymous.file.fd(), bytes_of(records_of(numbered_applicants('C', 5, 500)))));
    EXPECT_FALSE(link_anonymous_file(anonymous.file.fd(), "student", linked));
    std::filesystem::current_path(was);
    return linked;
  }();
  struct stat status {};
  ASSERT_EQ(stat((folder / copy).c_str(), &status), 0);
  EXPECT_EQ(copy, "student.new-" + std::to_string(status.st_ino));
  // Names like it that are not the import's.
  write_file(folder / "student.backup", earlier);
  write_file(folder / "student.new-1", earlier);
  write_file(folder / "kept", earlier);
  ASSERT_EQ(stat((folder / "kept").c_str(), &status), 0);
  const std::string linked_twice = "student.new-" + std::to_string(status.st_ino);
  std::filesystem::create_hard_link(folder / "kept", folder / linked_twice);

  const std::string what =
      " is a whole copy of a new register that an import stopped before it took the register's place";
  const Snapshot before = snapshot(folder.path());
  const RunResult checked = import_in(folder.path(), {"--dry-run", "applicants.csv"});
  EXPECT_EQ(checked.exit_status, 0);
  EXPECT_EQ(checked.err, "admission-import: " + copy + what + "; an import would remove it\n");
  EXPECT_EQ(snapshot(folder.path()), before);

  const RunResult imported = import_in(folder.path(), {"applicants.csv"});
  EXPECT_EQ(imported.exit_status, 0);
  EXPECT_EQ(imported.err, "admission-import: removed " + copy + ", which" + what + "\n");
  EXPECT_FALSE(file_exists(folder / copy));
  for (const std::string& other :
       std::vector<std::string>{"student.backup", "student.new-1", "kept", linked_twice}) {
    EXPECT_EQ(read_file(folder / other), earlier) << other;
  }
  EXPECT_EQ(read_file(folder / "student"), earlier + bytes_of(records_of(numbered_applicants('I', 4, 100))));
}

// The import's last look for rolls registered while it read the file is made under the register's
// lock; when the register cannot be read then, nothing is imported, rather than rolls unchecked.
TEST(ImportWhenTheRegisterCannotBeReadAtTheEnd, FailsRatherThanSkipTheCheck) {
  TempFolder folder;
  const std::string earlier = bytes_of(records_of(numbered_applicants('E', 3, 1)));
  write_file(folder / "student", earlier);
  const std::string preload = (built_program().parent_path() / "tests" / "read_error_preload.so").string();
  ASSERT_TRUE(file_exists(preload)) << preload;
  RunningProgram import(
      "/bin/sh", folder.path(),
      {"-c",
       "ADMISSION_FAIL_PREAD=/student LD_PRELOAD=\"$1\" ASAN_OPTIONS=verify_asan_link_order=0 "
       "exec \"$0\" - 2>&1",
       built_program("admission-import").string(), preload});
  // More than a pipe holds: once it is taken, the import has looked at the register and is reading.
  const std::string csv = csv_of(numbered_applicants('I', 5'000, 100));
  import.send(csv);
  // Another program registers an applicant meanwhile.
  write_file(folder / "student", earlier + bytes_of(records_of(numbered_applicants('D', 1, 50))));
  const std::string registered = read_file(folder / "student");
  import.close_input();
  EXPECT_TRUE(import.wait_for("nothing was imported\n", 1, 20)) << import.out();
  const std::optional<int> status = import.wait_exit(10);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_EQ(import.out(),
            "admission-import: cannot read student: Input/output error; nothing was imported\n");
  const std::string left = read_file(folder / "student");
  EXPECT_TRUE(left == registered) << left.size() << " bytes where " << registered.size() << " were";
  EXPECT_EQ(litter(folder.path()), std::vector<std::string>{});
  EXPECT_FALSE(file_exists(folder / journal));
}

class CutShort : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(register_in(folder_.path(), earlier_, false).exit_status, 0);
    registered_ = read_file(folder_ / "student");
  }
  // The register as a kill in the middle of a bulk append leaves it: part of the new records, and
  // the journal that tells where the register ended.
  void leave_a_torn_append(std::uint64_t appended, std::uint64_t length) {
    write_file(folder_ / "student", registered_ + std::string(appended, 'x'));
    write_file(folder_ / journal, journal_for(folder_.path(), registered_.size(), length));
  }
  const std::vector<Applicant> earlier_ = numbered_applicants('E', 3, 1);
  const std::vector<Applicant> next_ = numbered_applicants('N', 1, 50);
  TempFolder folder_;
  std::string registered_;
};

TEST_F(CutShort, TheDialogueUndoesATornImportBeforeItStoresAnApplicant) {
  leave_a_torn_append(1000, 52 * 40);
  const RunResult result = register_in(folder_.path(), next_);
  EXPECT_EQ(
      result.err,
      "admission: student held 19 records and 12 bytes of an import that was cut short; they were removed\n");
  EXPECT_EQ(read_file(folder_ / "student"), registered_ + bytes_of(records_of(next_)));
  EXPECT_FALSE(file_exists(folder_ / journal));
}

// What the dialogue does with each journal it may find: it resolves one it can trust, never cuts
// past the end the journal records, and appends nothing behind one it cannot resolve.
TEST_F(CutShort, TheDialogueAppendsNothingBehindAJournalItCannotResolve) {
  const std::string next = bytes_of(records_of(next_));
  const std::string cannot =
      "admission: cannot write student: student.appending, the journal of an import that was cut short, ";
  struct Case {
    const char* title;
    std::function<void(CutShort&)> lay;
    std::string err;
    std::string after;  // past the register as it was
    bool journal_stays;
  };
  const Case cases[] = {
      {"two whole records of the import", [](CutShort& t) { t.leave_a_torn_append(104, 52 * 40); },
       "admission: student held 2 records of an import that was cut short; they were removed\n", next, false},
      {"written past the import's end", [](CutShort& t) { t.leave_a_torn_append(52 * 5, 52 * 2); },
       "admission: student.appending tells of an import that was cut short, but student goes on 156 bytes "
       "past "
       "where that import would have ended, so nothing was removed; look over its last applicants "
       "(admission-report register)\n",
       std::string(52 * 5, 'x') + next, false},
      {"a journal others may change",
       [](CutShort& t) {
         t.leave_a_torn_append(104, 52 * 40);
         chmod((t.folder_ / journal).c_str(), 0666);
       },
       cannot +
           "is not trusted (root, its owner, may not write student, or others may change it); nothing is "
           "added behind it (remove the journal if no import into this folder was cut short)\n",
       std::string(104, 'x'), true},
      {"a folder in the journal's place",
       [](CutShort& t) {
         write_file(t.folder_ / "student", t.registered_ + std::string(104, 'x'));
         std::filesystem::create_directory(t.folder_ / journal);
       },
       cannot + "cannot be used (Is a directory); nothing is added behind it until root, its owner, runs "
                "admission-import or registers an applicant in this folder, which undoes it\n",
       std::string(104, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove_all(folder_ / journal);
    write_file(folder_ / "student", registered_);
    c.lay(*this);
    const RunResult result = register_in(folder_.path(), next_);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(read_file(folder_ / "student"), registered_ + c.after);
    EXPECT_EQ(std::filesystem::exists(folder_ / journal), c.journal_stays);
  }
}

TEST_F(CutShort, TheNextImportUndoesItSaysSoAndThenImports) {
  leave_a_torn_append(52 * 7 + 10, 52 * 40);
  write_file(folder_ / "applicants.csv", csv_of(next_));
  // A dry run tells, and neither counts the torn records' rolls nor changes anything.
  const Snapshot before = data_snapshot(folder_.path());
  const RunResult checked = import_in(folder_.path(), {"--dry-run", "applicants.csv"});
  EXPECT_EQ(checked.err,
            "admission-import: student holds 374 bytes of an import that was cut short; an import would "
            "remove them\n");
  EXPECT_EQ(data_snapshot(folder_.path()), before);
  const RunResult result = import_in(folder_.path(), {"applicants.csv"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err,
            "admission-import: student held 374 bytes of an import that was cut short; they were removed\n");
  EXPECT_EQ(read_file(folder_ / "student"), registered_ + bytes_of(records_of(next_)));
  EXPECT_FALSE(file_exists(folder_ / journal));
}

TEST_F(CutShort, AJournalThatDoesNotFitTheRegisterCutsNothing) {
  struct Case {
    const char* what;
    std::string journal;
  };
  const Case cases[] = {
      {"longer than its append", journal_for(folder_.path(), registered_.size(), 10)},
      {"of another file", "admission append journal\ndevice 1\ninode 2\nsize 0\nlength 100000\n"},
      {"damaged", "admission append journal\nsize 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(folder_ / "student", registered_ + "1234567890123456789012345678901234567890123456789012");
    write_file(folder_ / journal, c.journal);
    const std::string kept = read_file(folder_ / "student");
    EXPECT_EQ(register_in(folder_.path(), next_).exit_status, 0);
    EXPECT_EQ(read_file(folder_ / "student"), kept + bytes_of(records_of(next_)));
    EXPECT_FALSE(file_exists(folder_ / journal));
  }
}

// A large import, and the register it goes into.
class LargeImport : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(folder_ / "student", bytes_of(records_of(earlier_)));
    before_ = read_file(folder_ / "student");
    write_file(folder_ / "applicants.csv", csv_of(rows_));
    imported_ = bytes_of(records_of(rows_));
  }
  // Starts the import, its standard error joined to its standard output.
  std::unique_ptr<RunningProgram> start(std::vector<std::string> options = {}) {
    std::string command = "exec \"$0\"";
    for (const std::string& option : options) command += " " + option;
    command += " applicants.csv 2>&1";
    return std::make_unique<RunningProgram>(
        "/bin/sh", folder_.path(),
        std::vector<std::string>{"-c", command, built_program("admission-import").string()});
  }
  bool wait_for_file(const char* name, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!file_exists(folder_ / name)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
  const std::vector<Applicant> earlier_ = numbered_applicants('E', 500, 1);
  const std::vector<Applicant> rows_ = numbered_applicants('I', 300'000, 1'000'000);
  TempFolder folder_;
  std::string before_;
  std::string imported_;
};

TEST_F(LargeImport, AKillAtAnyMomentLeavesTheRegisterAsBeforeOnceTheNextWriterLooks) {
  const std::vector<Applicant> next = numbered_applicants('N', 1, 50);
  int torn = 0;
  int during_the_write = 0;
  // The moment of each kill: so long after the start, or as soon as the journal shows that the
  // register is being written.
  for (const int delay_ms : {0, 5, 30, 100, -1, -1, -1}) {
    SCOPED_TRACE(delay_ms);
    write_file(folder_ / "student", before_);
    {
      std::unique_ptr<RunningProgram> import = start();
      if (delay_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      } else {
        ASSERT_TRUE(wait_for_file(journal, 60));
      }
      import->kill_now();
    }
    const std::string left = read_file(folder_ / "student");
    const bool journal_left = file_exists(folder_ / journal);
    // Untouched; or, killed while the register was written, part of the records and the journal;
    // or, had the import ended before the kill, all of them.
    const bool done = !journal_left && left == before_ + imported_;
    during_the_write += journal_left ? 1 : 0;
    EXPECT_TRUE(
        left == before_ || done ||
        (journal_left && left.starts_with(before_) && left.size() <= before_.size() + imported_.size()))
        << left.size() << " bytes";
    torn += left.size() != before_.size() && left.size() != before_.size() + imported_.size() ? 1 : 0;
    EXPECT_EQ(litter(folder_.path()), std::vector<std::string>{});
    // The next registration undoes what the kill left, then stores its applicant.
    ASSERT_EQ(register_in(folder_.path(), next).exit_status, 0);
    EXPECT_EQ(read_file(folder_ / "student"), before_ + (done ? imported_ : "") + bytes_of(records_of(next)));
    EXPECT_FALSE(file_exists(folder_ / journal));
  }
  EXPECT_GE(during_the_write, 1) << "no kill landed while the register was written";
  std::cout << "kills while the register was written: " << during_the_write
            << " of 7; registers left torn: " << torn << "\n";
}

TEST_F(LargeImport, ASignalWhileTheRegisterIsWrittenTakesTheImportBack) {
  int taken_back = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    write_file(folder_ / "student", before_);
    std::unique_ptr<RunningProgram> import = start();
    ASSERT_TRUE(wait_for_file(journal, 60));
    kill(import->pid(), SIGTERM);
    const std::optional<int> status = import->wait_exit(60);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    const std::string left = read_file(folder_ / "student");
    // Held back until the records could be taken back whole, or, arriving once they counted, after them.
    if (left == before_) {
      ++taken_back;
      EXPECT_TRUE(import->wait_for("admission-import: interrupted; nothing was imported\n", 1, 5))
          << import->out();
    } else {
      EXPECT_EQ(left, before_ + imported_);
    }
    EXPECT_FALSE(file_exists(folder_ / journal));
    EXPECT_EQ(litter(folder_.path()), std::vector<std::string>{});
  }
  EXPECT_GE(taken_back, 1);
}

TEST_F(LargeImport, ASignalWhileTheFileIsReadEndsItWithNothingWritten) {
  const Snapshot before = data_snapshot(folder_.path());
  std::unique_ptr<RunningProgram> import = start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(import->pid(), SIGINT);
  ASSERT_TRUE(import->wait_exit(60).has_value());
  // Unless the whole import was done within those 20 ms, nothing changed.
  const Snapshot after = data_snapshot(folder_.path());
  if (after.at("student") != before_) {
    EXPECT_EQ(after.at("student"), before_ + imported_);
  } else {
    EXPECT_EQ(after, before);
  }
}

// The dialogue registering many applicants, fed as fast as it reads, in a thread of its own.
class Dialogue {
 public:
  Dialogue(const std::filesystem::path& folder, std::vector<Applicant> applicants)
      : applicants_(std::move(applicants)), thread_([this, folder] {
          result_ = register_in(folder, applicants_);
          done_ = true;
        }) {}
  ~Dialogue() {
    if (thread_.joinable()) thread_.join();
  }
  Dialogue(const Dialogue&) = delete;
  Dialogue& operator=(const Dialogue&) = delete;
  bool done() const { return done_; }
  const RunResult& result() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }
  const std::vector<Applicant>& applicants() const { return applicants_; }

 private:
  std::vector<Applicant> applicants_;
  RunResult result_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The records of `part` in file order whose names start with `prefix`.
std::vector<StudentRecord> with_prefix(const std::vector<StudentRecord>& records, char prefix) {
  std::vector<StudentRecord> found;
  for (const StudentRecord& record : records) {
    if (record.name[0] == prefix) found.push_back(record);
  }
  return found;
}

TEST(ImportWhileRegistering, NeitherSideLosesAnApplicant) {
  TempFolder folder;
  const std::vector<Applicant> earlier = numbered_applicants('E', 100, 1);
  write_file(folder / "student", bytes_of(records_of(earlier)));
  std::vector<std::vector<Applicant>> files;
  std::size_t imported_during = 0;
  {
    Dialogue dialogue(folder.path(), numbered_applicants('D', 20'000, 100'000));
    // Imports one after another for as long as the dialogue registers.
    while (!dialogue.done() && files.size() < 50) {
      const char prefix = static_cast<char>('a' + files.size() % 26);
      files.push_back(
          numbered_applicants(prefix, 5'000, static_cast<std::int32_t>(1'000'000 + 10'000 * files.size())));
      write_file(folder / "applicants.csv", csv_of(files.back()));
      const RunResult result = import_in(folder.path(), {"applicants.csv"});
      ASSERT_EQ(result.exit_status, 0) << result.err;
      if (!dialogue.done()) ++imported_during;
    }
    EXPECT_EQ(dialogue.result().exit_status, 0);
    EXPECT_GE(imported_during, 2u) << "the dialogue ended before the imports could overlap it";

    const std::vector<StudentRecord> stored = read_records(folder / "student");
    ASSERT_EQ(read_file(folder / "student").size() % 52, 0u);
    // The register as it was, then the dialogue's applicants in the order typed, and each file's
    // applicants in one piece: an import goes in under the lock, all at once.
    EXPECT_EQ(bytes_of(std::vector<StudentRecord>(stored.begin(), stored.begin() + 100)),
              bytes_of(records_of(earlier)));
    EXPECT_EQ(bytes_of(with_prefix(stored, 'D')), bytes_of(records_of(dialogue.applicants())));
    for (const std::vector<Applicant>& file : files) {
      const std::string block = bytes_of(records_of(file));
      EXPECT_NE(read_file(folder / "student").find(block), std::string::npos) << file.front().name;
    }
    std::size_t total = 100 + dialogue.applicants().size();
    for (const std::vector<Applicant>& file : files) total += file.size();
    EXPECT_EQ(stored.size(), total);
  }
  std::cout << imported_during << " imports while the dialogue registered\n";
}

// The dialogue is held part way, so that the import comes in the middle of it however busy the
// machine is: what it stored before the new register goes with the old one, and every applicant
// after it follows the import's.
TEST(ImportWhileRegistering, ANewRegisterKeepsWhatTheDialogueStoresAfterIt) {
  TempFolder folder;
  const std::vector<Applicant> rows = numbered_applicants('I', 5'000, 1'000'000);
  write_file(folder / "applicants.csv", csv_of(rows));
  const std::vector<Applicant> typed = numbered_applicants('D', 400, 100'000);
  const std::string answers = registration_answers(typed, true);
  const std::size_t half = answers.find(typed[200].name + "\n");
  RunningProgram dialogue(built_program(), folder.path());
  dialogue.send("1\n2\n" + answers.substr(0, half));
  ASSERT_TRUE(dialogue.wait_for("(y/n)", 200, 30));
  const RunResult result = import_in(folder.path(), {"--new", "applicants.csv"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  dialogue.send(answers.substr(half) + "8\n0\n");
  ASSERT_TRUE(dialogue.wait_for("to exit", 1, 30));
  const std::optional<int> status = dialogue.wait_exit(30);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const std::vector<StudentRecord> all = records_of(typed);
  EXPECT_EQ(read_file(folder / "student"),
            bytes_of(records_of(rows)) + bytes_of(std::vector<StudentRecord>(all.begin() + 200, all.end())));
}

// Whoever holds the register's lock longer than the dialogue waits for it, and replaces the
// register meanwhile, as an import that renames a new one into place and then syncs the folder on a
// busy disk: the applicant goes into the register the name stands for, not the one replaced.
TEST(ImportWhileRegistering, AnApplicantStoredPastALongLockGoesToTheNewRegister) {
  TempFolder folder;
  const std::vector<Applicant> earlier = numbered_applicants('E', 3, 1);
  write_file(folder / "student", bytes_of(records_of(earlier)));
  const int held = open((folder / "student").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::vector<Applicant> typed = numbered_applicants('D', 1, 500);
  RunningProgram dialogue(built_program(), folder.path());
  dialogue.send("1\n2\n2\n");
  ASSERT_TRUE(dialogue.wait_for("Enter  the  name of the  student  :  "));
  write_file(folder / "student.new", "");
  std::filesystem::rename(folder / "student.new", folder / "student");
  dialogue.send(registration_answers(typed, true).substr(2));
  ASSERT_TRUE(dialogue.wait_for("(y/n)", 1, 10));
  close(held);
  dialogue.send("8\n0\n");
  ASSERT_TRUE(dialogue.wait_for("to exit", 1, 10));
  ASSERT_TRUE(dialogue.wait_exit(10).has_value());
  EXPECT_EQ(read_file(folder / "student"), bytes_of(records_of(typed)));
}

// A folder that two users share: root, and nobody, run through setpriv. Each registers as the
// dialogue of that user would, into a register both may write.
class TwoUsers : public ::testing::Test {
 public:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a second user can only be run from root (through setpriv)";
    if (!nobody_.unavailable().empty()) GTEST_SKIP() << nobody_.unavailable();
    chmod(folder_.path().c_str(), 0777);
    write_file(folder_ / "student", bytes_of(records_of(earlier_)));
    chmod((folder_ / "student").c_str(), 0666);
  }
  RunResult register_as(bool as_nobody, const std::vector<Applicant>& applicants) {
    RunOptions options;
    options.input = "1\n2\n" + registration_answers(applicants, true) + "8\n0\n";
    options.folder = folder_.path();
    options.timeout_seconds = 30;
    return as_nobody ? nobody_.run(built_program(), options) : run_program(built_program(), options);
  }
  std::string register_file() const { return read_file(folder_ / "student"); }

  const Unprivileged nobody_;
  TempFolder folder_;
  const std::vector<Applicant> earlier_ = numbered_applicants('E', 3, 1);
  const std::vector<Applicant> by_nobody_ = numbered_applicants('N', 1, 500);
  const std::vector<Applicant> by_root_ = numbered_applicants('R', 1, 600);
};

// root's import killed in the middle of its append; then nobody registers, then root: the import's
// records are removed once, by the first writer, who says so, and no applicant is lost.
TEST_F(TwoUsers, AKilledImportThenRegistrationsByBothLoseNoApplicant) {
  const std::string earlier = register_file();
  write_file(folder_ / "applicants.csv", csv_of(numbered_applicants('I', 500'000, 1'000'000)));
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    RunningProgram import(built_program("admission-import"), folder_.path(), {"applicants.csv"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (file_exists(folder_ / journal) &&
          std::filesystem::file_size(folder_ / "student") > earlier.size()) {
        import.kill_now();
        caught = true;
        break;
      }
      if (kill(import.pid(), 0) != 0 || import.wait_exit(0).has_value()) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!caught) {
      import.kill_now();
      write_file(folder_ / "student", earlier);
      chmod((folder_ / "student").c_str(), 0666);
    }
  }
  ASSERT_TRUE(caught) << "no kill landed while the import appended";
  const std::uint64_t left = std::filesystem::file_size(folder_ / "student") - earlier.size();
  // The journal is readable by whoever may write the register, and changed by its owner alone.
  struct stat journal_status {};
  ASSERT_EQ(stat((folder_ / journal).c_str(), &journal_status), 0);
  EXPECT_EQ(journal_status.st_mode & 0777, 0644u);

  const RunResult first = register_as(true, by_nobody_);
  EXPECT_EQ(first.exit_status, 0);
  const std::uint64_t records = left / 52;
  const std::string told = "admission: student held " + std::to_string(records) +
                           (records == 1 ? " record" : " records") +
                           (left % 52 != 0 ? " and " + std::to_string(left % 52) + " bytes" : "") +
                           " of an import that was cut short; they were removed\n";
  EXPECT_EQ(first.err, told);
  EXPECT_FALSE(file_exists(folder_ / journal));
  const RunResult second = register_as(false, by_root_);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(register_file(), earlier + bytes_of(records_of(by_nobody_)) + bytes_of(records_of(by_root_)));
}

// A journal that the other user cannot read (as an import made it before journals were shared):
// nobody's registration refuses, says why and who can undo it, and stores nothing; root's undoes it;
// nobody's next one goes in after root's.
TEST_F(TwoUsers, AJournalTheOtherUserCannotReadStopsItsAppendsUntilItsOwnerUndoesIt) {
  const std::string earlier = register_file();
  write_file(folder_ / "student", earlier + std::string(104, 'x'));
  write_file(folder_ / journal, journal_for(folder_.path(), earlier.size(), 52 * 40));
  chmod((folder_ / journal).c_str(), 0600);
  const RunResult refused = register_as(true, by_nobody_);
  EXPECT_EQ(refused.exit_status, 0);
  EXPECT_EQ(
      refused.err,
      "admission: cannot write student: student.appending, the journal of an import that was cut short, "
      "cannot be used (Permission denied); nothing is added behind it until root, its owner, runs "
      "admission-import or registers an applicant in this folder, which undoes it\n");
  EXPECT_EQ(register_file(), earlier + std::string(104, 'x'));
  const RunResult undone = register_as(false, by_root_);
  EXPECT_EQ(undone.err,
            "admission: student held 2 records of an import that was cut short; they were removed\n");
  const RunResult again = register_as(true, by_nobody_);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(register_file(), earlier + bytes_of(records_of(by_root_)) + bytes_of(records_of(by_nobody_)));
}

// Another program that holds the register locked, for whatever reason, keeps the import waiting:
// it says so once and goes on as soon as the lock is given up, or stops, nothing written, at a
// Ctrl-C; a lock held only for a moment, as the dialogue holds it, is waited for without a word.
TEST(ImportBehindALock, SaysItWaitsAndImportsOnceTheLockIsGivenUp) {
  const std::string waiting =
      "admission-import: student is locked by another program; waiting for it (Ctrl-C stops the import, "
      "and nothing is imported)\n";
  const std::vector<Applicant> earlier = numbered_applicants('E', 3, 1);
  const std::vector<Applicant> rows = numbered_applicants('I', 4, 100);
  // Milliseconds, and what is said: the second hold lasts well past the second after which the import
  // says it waits, also when a busy machine is slow to start it.
  const std::pair<int, std::string> holds[] = {{100, ""}, {3500, waiting}};
  for (const auto& [hold, said] : holds) {
    SCOPED_TRACE(hold);
    TempFolder folder;
    write_file(folder / "student", bytes_of(records_of(earlier)));
    write_file(folder / "applicants.csv", csv_of(rows));
    const int held = open((folder / "student").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::thread release([&, hold = hold] {
      std::this_thread::sleep_for(std::chrono::milliseconds(hold));
      close(held);
    });
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = import_in(folder.path(), {"applicants.csv"});
    const auto took = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, said);
    EXPECT_GE(took, std::chrono::milliseconds(hold));
    EXPECT_EQ(read_file(folder / "student"), bytes_of(records_of(earlier)) + bytes_of(records_of(rows)));
  }
}

TEST(ImportBehindALock, AnInterruptWhileItWaitsWritesNothing) {
  TempFolder folder;
  const std::string earlier = bytes_of(records_of(numbered_applicants('E', 3, 1)));
  write_file(folder / "student", earlier);
  write_file(folder / "applicants.csv", csv_of(numbered_applicants('I', 4, 100)));
  const int held = open((folder / "student").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunningProgram import(built_program("admission-import"), folder.path(), {"applicants.csv"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(import.pid(), SIGINT);
  const std::optional<int> status = import.wait_exit(10);
  close(held);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
  EXPECT_EQ(read_file(folder / "student"), earlier);
  EXPECT_EQ(litter(folder.path()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(folder / journal));
}

}  // namespace
}  // namespace admission::testing
