// Writes that fail: a file-size limit standing in for a full disk, and a folder that is truly
// read-only. The screen stays what it is on a good disk, each failing file is named once on
// standard error, and what was stored before stays intact.
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "notes.h"
#include "program_test.h"
#include "record_files.h"
#include "robustness_support.h"
#include "screen_texts.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

const char* const data_files[] = {"student", "criteria", "elig_sc", "eligcom",
                                  "eligart", "sell_sc",  "sellcom", "sellart"};

std::string failure_line(const std::string& file, const std::string& reason) {
  return "admission: cannot write " + file + ": " + reason + "\n";
}

std::vector<StudentRecord> varied_students(int count) {
  std::vector<StudentRecord> students;
  for (int i = 0; i < count; ++i) {
    students.push_back(
        make_student("S" + std::to_string(i % 97), i, marks_for(20 + (i * 37) % 81), 1 + i % 3));
  }
  return students;
}

void copy_data_files(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const char* name : data_files) {
    if (file_exists(from / name)) write_file(to / name, read_file(from / name));
  }
  if (file_exists(from / "admin.conf")) write_file(to / "admin.conf", read_file(from / "admin.conf"));
}

class FullDisk : public ProgramTest {
 protected:
  // Runs the session in the fixture's folder with writes limited to limit bytes a file.
  RunResult run_limited(const std::string& input, rlim_t limit) {
    RunOptions options;
    options.input = input;
    options.file_size_limit = limit;
    return run_with(built_program(), options);
  }
  // The same session on a good disk, in a copy of the folder: what the screen must show.
  RunResult good_disk_run(const std::string& input) {
    TempFolder good;
    copy_data_files(folder_.path(), good.path());
    RunOptions options;
    options.input = input;
    options.folder = good.path();
    RunResult result = run_program(built_program(), options);
    for (const char* name : data_files) good_files_[name] = read_file(good / name);
    return result;
  }
  std::map<std::string, std::string> good_files_;
};

TEST_F(FullDisk, RegistrationStoresTheWholeRecordsThatFit) {
  const std::vector<Applicant> applicants = numbered_applicants('F', 4);
  const std::string session = "1\n2\n" + registration_answers(applicants) + "8\n0\n";
  struct Case {
    rlim_t limit;
    std::size_t stored;
  };
  const Case cases[] = {{0, 0},      {51, 0},         {52, 1},    {52 * 2 + 10, 2},
                        {52 * 3, 3}, {52 * 4 - 1, 3}, {52 * 4, 4}};
  const RunResult good = good_disk_run(session);
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    std::filesystem::remove(folder_ / "student");
    RunResult result = run_limited(session, c.limit);
    EXPECT_EQ(result.out, good.out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_history_line(result.err),
              c.stored < 4 ? failure_line("student", "File too large") : "");
    std::vector<StudentRecord> all = records_of(applicants);
    EXPECT_EQ(read_file(folder_ / "student"),
              bytes_of(std::vector<StudentRecord>(all.begin(),
                                                  all.begin() + static_cast<std::ptrdiff_t>(c.stored))));
  }
}

// With the screen and the errors in one place (a terminal, or a log taking both), the failure is
// told right after the prompts of the applicant it is about, not among them: also when a script's
// applicants are stored a batch at a time, and the limit falls inside a later batch.
TEST_F(FullDisk, FailureFollowsTheScreenItIsAbout) {
  struct Case {
    int applicants;
    rlim_t limit;
    std::size_t stored;
  };
  for (const Case c : {Case{2, 52, 1}, Case{100, 52 * 70 + 10, 70}, Case{200, 52 * 64, 64}}) {
    SCOPED_TRACE(std::to_string(c.applicants) + " applicants, limit " + std::to_string(c.limit));
    std::filesystem::remove(folder_ / "student");
    const std::vector<Applicant> applicants = numbered_applicants('O', c.applicants);
    const std::string session = "1\n2\n" + registration_answers(applicants) + "8\n0\n";
    const RunResult good = good_disk_run(session);
    RunOptions options;
    options.input = session;
    options.file_size_limit = c.limit;
    options.arguments = {"-c", "exec \"$0\" 2>&1", built_program().string()};
    RunResult result = run_with("/bin/sh", options);
    result.out = without_history_line(result.out);
    std::string expected = good.out;
    const std::string preference_prompt = "ENTER PREFERENCE CODE : ";
    std::size_t at = std::string::npos;
    for (std::size_t k = 0; k <= c.stored; ++k) at = expected.find(preference_prompt, at + 1);
    ASSERT_NE(at, std::string::npos);
    expected.insert(at + preference_prompt.size(), failure_line("student", "File too large"));
    EXPECT_EQ(result.out, expected);
    const std::vector<StudentRecord> all = records_of(applicants);
    EXPECT_EQ(read_file(folder_ / "student"),
              bytes_of(std::vector<StudentRecord>(all.begin(),
                                                  all.begin() + static_cast<std::ptrdiff_t>(c.stored))));
  }
}

// A pass or a ranking stopped by the limit leaves every file it was to replace as it was: the last
// pass's eligibility files stay a set, and the paging shows the last merit list.
TEST_F(FullDisk, AllotmentLeavesTheLastPassFilesAsTheyWere) {
  const std::vector<StudentRecord> students = varied_students(4000);
  write_file(folder_ / "student", bytes_of(students));
  write_file(folder_ / "criteria", bytes_of(CriteriaRecord{40, 50, 30, 10, 10, 10}));
  const std::string earlier_pass = bytes_of(varied_students(3));
  for (const char* name : {"elig_sc", "eligcom", "eligart"}) write_file(folder_ / name, earlier_pass);
  const std::string session = "1\n3\n8\n0\n";
  const RunResult good = good_disk_run(session);
  std::size_t largest = 0;
  for (const char* name : {"elig_sc", "eligcom", "eligart"})
    largest = std::max(largest, good_files_[name].size());
  // Within the first 64 KiB batch, and one byte short of the largest file: only the last write fails.
  for (rlim_t limit : {rlim_t{52 * 100 + 7}, rlim_t{40000}, rlim_t{largest - 1}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunResult result = run_limited(session, limit);
    EXPECT_EQ(result.out, good.out);
    EXPECT_EQ(result.exit_status, 0);
    std::string first_too_large;
    for (const char* name : {"elig_sc", "eligcom", "eligart"}) {
      if (first_too_large.empty() && good_files_[name].size() > limit) first_too_large = name;
      EXPECT_EQ(read_file(folder_ / name), earlier_pass) << name;
    }
    ASSERT_FALSE(first_too_large.empty());
    EXPECT_EQ(without_history_line(result.err),
              "admission: cannot write " + first_too_large +
                  ": File too large; elig_sc, eligcom and eligart are left as they were\n");
    EXPECT_EQ(read_file(folder_ / "student"), bytes_of(students));
    EXPECT_EQ(strays(folder_.path()), std::vector<std::string>{});
  }
}

TEST_F(FullDisk, MeritListLeavesTheLastRankingAsItWas) {
  std::vector<StudentRecord> eligible = varied_students(3000);
  for (StudentRecord& record : eligible) record.stream = record.preference = 1;
  write_file(folder_ / "elig_sc", bytes_of(eligible));
  const std::string session = "1\n7\n1\ny\ny\nn\n8\n0\n";
  const RunResult good = good_disk_run(session);
  const std::vector<StudentRecord> last_ranking(eligible.rbegin(), eligible.rend());
  for (rlim_t limit : {rlim_t{52 * 3}, rlim_t{52 * 500 + 10}, rlim_t{100000}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    write_file(folder_ / "sell_sc", bytes_of(last_ranking));
    RunResult result = run_limited(session, limit);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_history_line(result.err),
              "admission: cannot write sell_sc: File too large; sell_sc is left as it was\n");
    EXPECT_EQ(read_file(folder_ / "sell_sc"), bytes_of(last_ranking));
    EXPECT_EQ(read_file(folder_ / "elig_sc"), bytes_of(eligible));
    EXPECT_EQ(strays(folder_.path()), std::vector<std::string>{});
    // The count line as on a good disk, then the cards of the last ranking.
    const std::string count_line = "No of Eligible Students  = 3000\n";
    EXPECT_NE(result.out.find(count_line), std::string::npos);
    EXPECT_NE(result.out.find(std::string("NAME\t\t: ") + last_ranking[0].name), std::string::npos);
  }
}

// The screen of a session that typed criteria 50, 60 and 40 into a file holding 1, 2 and 3 which
// could not store them: the next load brings back the file's values.
std::string shown_from_the_file(std::string good_screen) {
  const std::string typed = criteria_shown(50, 60, 40);
  std::size_t at = good_screen.find(typed);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) good_screen.replace(at, typed.size(), criteria_shown(1, 2, 3));
  return good_screen;
}

TEST_F(FullDisk, CriteriaEntryLeavesNoPartRecord) {
  write_file(folder_ / "criteria", bytes_of(CriteriaRecord{1, 2, 3, 4, 5, 6}));
  ADMISSION_LOGIN_OR_SKIP(folder_.path(), login);
  const std::string session = "1\n1\n" + login + "50 10 60 10 40 10\n4\n8\n0\n";
  const RunResult good = good_disk_run(session);
  RunResult result = run_limited(session, 10);
  EXPECT_EQ(result.out, shown_from_the_file(good.out));
  EXPECT_EQ(without_history_line(result.err), failure_line("criteria", "File too large"));
  const std::string kept = read_file(folder_ / "criteria");
  EXPECT_EQ(kept, bytes_of(CriteriaRecord{1, 2, 3, 4, 5, 6}));
}

// Runs the program in a folder that refuses every write, whoever runs it. Root ignores permission
// bits, so there the folder is bound read-only onto itself in a private mount namespace; anyone
// else gets the folder and its files without write permission.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {}

  // Why no read-only folder can be made here; empty when it can.
  std::string unavailable() {
    if (geteuid() != 0) return "";
    TempFolder probe;
    RunOptions options;
    options.arguments = {
        "-m", "/bin/sh", "-c", mount_script + " && ! touch probe 2>/dev/null", "sh", probe.path().string()};
    RunResult result = run_program(unshare, options);
    if (result.exit_status == 0) return "";
    return "cannot bind a read-only folder (unshare -m and mount -o remount,ro,bind failed: " + result.err +
           ")";
  }
  // The reason that failing writes give there.
  std::string reason() const { return geteuid() == 0 ? "Read-only file system" : "Permission denied"; }

  RunResult run(const std::string& input) {
    RunOptions options;
    options.input = input;
    options.timeout_seconds = 10;
    if (geteuid() == 0) {
      options.arguments = {"-m",
                           "/bin/sh",
                           "-c",
                           mount_script + " && exec \"$2\"",
                           "sh",
                           folder_.string(),
                           built_program().string()};
      return run_program(unshare, options);
    }
    set_writable(false);
    options.folder = folder_;
    RunResult result = run_program(built_program(), options);
    set_writable(true);
    return result;
  }

 private:
  static inline const std::string mount_script =
      "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" && cd \"$1\"";
  static inline const std::filesystem::path unshare = "/usr/bin/unshare";

  void set_writable(bool writable) {
    using std::filesystem::perms;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::filesystem::permissions(entry.path(),
                                   writable ? perms::owner_read | perms::owner_write : perms::owner_read);
    }
    std::filesystem::permissions(folder_,
                                 writable ? perms::owner_all : perms::owner_read | perms::owner_exec);
  }

  std::filesystem::path folder_;
};

TEST_F(FullDisk, ReadOnlyFolderChangesNothingAndNamesEachFileItCannotWrite) {
  ReadOnlyFolder read_only(folder_.path());
  if (std::string why = read_only.unavailable(); !why.empty()) GTEST_SKIP() << why;
  // An office folder as an earlier run left it: criteria, register, eligibility and merit files.
  write_file(folder_ / "criteria", bytes_of(CriteriaRecord{40, 50, 30, 10, 10, 10}));
  write_file(folder_ / "student", bytes_of(varied_students(60)));
  run_input("1\n3\n7\n1\nn\n7\n2\nn\n7\n3\nn\n8\n0\n");
  std::map<std::string, std::string> before;
  for (const char* name : data_files) before[name] = read_file(folder_ / name);

  const std::string why = read_only.reason();
  struct Case {
    const char* title;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"registration", "1\n2\n2\n" + registration_answers(numbered_applicants('Q', 2, 1000)) + "8\n0\n",
       failure_line("student", why)},
      {"new register", "1\n2\n1\n" + registration_answers(numbered_applicants('Q', 1, 1000)) + "8\n0\n",
       failure_line("student", why)},
      {"allotment", "1\n3\n8\n0\n",
       failure_line("elig_sc", why) + failure_line("eligcom", why) + failure_line("eligart", why)},
      {"merit list", "1\n7\n2\ny\ny\nn\n8\n0\n", failure_line("sellcom", why)},
      {"reading only", "1\n4\n6\n" + std::string(60, 'p') + "\n5\n3\ny\nn\n8\n0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const RunResult good = good_disk_run(c.input);
    RunResult result = read_only.run(c.input);
    EXPECT_EQ(result.out, good.out);
    EXPECT_EQ(without_history_line(result.err), c.err);
    EXPECT_EQ(result.exit_status, 0);
    for (const char* name : data_files) EXPECT_EQ(read_file(folder_ / name), before[name]) << name;
  }
}

// A disk that is really full: a small tmpfs, mounted over a folder in a private mount namespace,
// which only root may do. The data files are copied onto it, the program runs there, and what it
// left is copied back out for the test to read.
class SmallDisk {
 public:
  // Why no small disk can be mounted here; empty when it can.
  static std::string unavailable() {
    if (geteuid() != 0) return "mounting a tmpfs needs root (unshare -m and mount -t tmpfs)";
    TempFolder probe;
    RunOptions options;
    options.arguments = {
        "-m", "/bin/sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh", probe.path().string()};
    RunResult result = run_program("/usr/bin/unshare", options);
    return result.exit_status == 0 ? "" : "cannot mount a tmpfs (unshare -m, mount -t tmpfs): " + result.err;
  }
  // Runs the program with input on a disk of `kib` KiB that holds the files of `seed` at first;
  // `left` receives what the disk holds afterwards.
  static RunResult run(const std::filesystem::path& seed, std::size_t kib, const std::string& input,
                       const std::filesystem::path& left) {
    TempFolder disk;
    RunOptions options;
    options.input = input;
    options.arguments = {
        "-m",
        "/bin/sh",
        "-c",
        "mount -t tmpfs -o size=\"$5\"k tmpfs \"$1\" && cp -a \"$2\"/. \"$1\"/ && cd \"$1\" && "
        "\"$3\"; status=$?; cp -a \"$1\"/. \"$4\"/; exit $status",
        "sh",
        disk.path().string(),
        seed.string(),
        built_program().string(),
        left.string(),
        std::to_string(kib)};
    return run_program("/usr/bin/unshare", options);
  }
};

TEST(FullTmpfs, TheAllotmentAndTheMeritListLeaveTheirFilesAsTheyWere) {
  if (const std::string why = SmallDisk::unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string last_pass = bytes_of(varied_students(300));  // 15.6 KB
  std::vector<StudentRecord> eligible = varied_students(3000);   // 156 KB
  for (StudentRecord& record : eligible) record.stream = record.preference = 1;
  struct Case {
    const char* title;
    std::map<std::string, std::string> files;
    std::string input;
    std::size_t kib;  // room for the files as they are, not for the new ones beside them
    std::vector<const char*> replaced;
    std::string err_end;
  };
  const Case cases[] = {
      {"allotment",
       {{"student", bytes_of(varied_students(4000))},
        {"criteria", bytes_of(CriteriaRecord{40, 50, 30, 10, 10, 10})},
        {"elig_sc", last_pass},
        {"eligcom", last_pass},
        {"eligart", last_pass}},
       "1\n3\n8\n0\n",
       300,
       {"elig_sc", "eligcom", "eligart"},
       ": No space left on device" + eligibility_set_left},
      {"merit list",
       {{"elig_sc", bytes_of(eligible)}, {"sell_sc", last_pass}},
       "1\n7\n1\nn\n8\n0\n",
       240,
       {"sell_sc"},
       "sell_sc: No space left on device; sell_sc is left as it was\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder seed;
    for (const auto& [name, bytes] : c.files) write_file(seed / name, bytes);
    TempFolder left;
    const RunResult result = SmallDisk::run(seed.path(), c.kib, c.input, left.path());
    EXPECT_EQ(result.exit_status, 0);
    // The full disk takes the history's entries too, which is said on a line of its own.
    const std::string err = without_history_line(result.err);
    EXPECT_TRUE(err.starts_with("admission: cannot write ")) << err;
    EXPECT_TRUE(err.ends_with(c.err_end)) << err;
    EXPECT_EQ(occurrences(err, "\n"), 1u) << err;
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(read_file(left / name), bytes) << name;
    EXPECT_EQ(strays(left.path()), std::vector<std::string>{});
  }
}

TEST_F(FullDisk, ReadOnlyFolderKeepsTheCriteria) {
  ReadOnlyFolder read_only(folder_.path());
  if (std::string why = read_only.unavailable(); !why.empty()) GTEST_SKIP() << why;
  write_file(folder_ / "criteria", bytes_of(CriteriaRecord{1, 2, 3, 4, 5, 6}));
  ADMISSION_LOGIN_OR_SKIP(folder_.path(), login);
  const std::string session = "1\n1\n" + login + "50 10 60 10 40 10\n4\n8\n0\n";
  const RunResult good = good_disk_run(session);
  RunResult result = read_only.run(session);
  EXPECT_EQ(result.out, shown_from_the_file(good.out));
  EXPECT_EQ(without_history_line(result.err), failure_line("criteria", read_only.reason()));
  EXPECT_EQ(read_file(folder_ / "criteria"), bytes_of(CriteriaRecord{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace admission::testing
