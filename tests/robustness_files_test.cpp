// Whatever stands in the place of a data file: every kind of file instead of each data file, under
// every operation that touches it. Each run ends in moments, writes nothing outside its folder,
// and behaves either as for a regular file or as for one that cannot be opened, saying so once.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "notes.h"
#include "program_runner.h"
#include "program_test.h"
#include "record_files.h"
#include "robustness_support.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

// What takes the data file's place.
enum class Kind { Regular, Missing, Folder, Fifo, LinkElsewhere, DanglingLink, Device };
constexpr Kind kinds[] = {Kind::Regular,       Kind::Missing,      Kind::Folder, Kind::Fifo,
                          Kind::LinkElsewhere, Kind::DanglingLink, Kind::Device};

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Regular: return "a regular file";
    case Kind::Missing: return "nothing";
    case Kind::Folder: return "a folder";
    case Kind::Fifo: return "a FIFO";
    case Kind::LinkElsewhere: return "a symbolic link to a file elsewhere";
    case Kind::DanglingLink: return "a dangling symbolic link";
    case Kind::Device: return "/dev/zero";
  }
  return "?";
}

// The administrator "admin" with the password "s3cret", hashed with the quick MD5-based crypt.
const std::string settings =
    "admin_user = admin\nadmin_password_hash = "
    "$6$rounds=1000$fuzzsalt$IjfP90l4EVmu2Gxv1z5bIqKmJt6AypUn/"
    "jXqwmkw85e2g2MUSmchvahbZmFpesECp0A7V8QBF6kroF.8LAAxC1\n";
const std::string login_and_criteria = "1\n1\nadmin\ns3cret\n45 5 55 5 35 5\n";
const std::string outside_bytes = "a file of someone else's, outside the folder\n";

struct Operation {
  const char* title;
  const char* file;  // the data file in question
  std::string input;
  std::vector<std::string> report;  // the arguments of admission-report, instead of admission
  bool creates;                     // a missing file is created, so it behaves as a regular one
};

const Operation operations[] = {
    {"new register", "student", "1\n2\n1\nNew Applicant\n9 60 60 60 60 60\n1\nn\n8\n0\n", {}, true},
    {"appending", "student", "1\n2\n2\nNew Applicant\n9 60 60 60 60 60\n1\nn\n8\n0\n", {}, true},
    {"allotment", "student", "1\n3\n8\n0\n", {}, false},
    {"register listing", "student", "1\n6\nx\nx\nx\n8\n0\n", {}, false},
    {"register report", "student", "", {"register", "--format", "text"}, false},
    {"criteria entry", "criteria", login_and_criteria + "8\n0\n", {}, false},
    {"allotment", "criteria", "1\n3\n8\n0\n", {}, false},
    {"criteria display", "criteria", "1\n4\n8\n0\n", {}, false},
    {"criteria report", "criteria", "", {"criteria", "--format", "text"}, false},
    {"merit report", "criteria", "", {"merit", "science", "--format", "text"}, false},
    {"allotment", "elig_sc", "1\n3\n8\n0\n", {}, true},
    {"allotment list", "elig_sc", "1\n5\n1\ny\ny\nn\n8\n0\n", {}, false},
    {"merit list", "elig_sc", "1\n7\n1\ny\ny\nn\n8\n0\n", {}, false},
    {"allotment report", "elig_sc", "", {"allotment", "science", "--format", "text"}, false},
    {"merit report", "elig_sc", "", {"merit", "science", "--format", "text"}, false},
    {"merit list", "sell_sc", "1\n7\n1\ny\ny\nn\n8\n0\n", {}, true},
    {"login", "admin.conf", login_and_criteria + "4\n8\n0\n", {}, false},
};

// A node of /dev/zero's device at place, when this user may make one and the folder's file
// system lets it be opened.
bool make_zero_device(const std::filesystem::path& place) {
  if (mknod(place.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) return false;
  const int fd = open(place.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A folder "data" to run in, as an office left it, and beside it "outside", which holds the
// file that a link points to and must be left exactly as it is.
struct Layout {
  TempFolder root;
  std::filesystem::path data = root / "data";
  std::filesystem::path outside = root / "outside";

  Layout() {
    std::filesystem::create_directory(data);
    std::filesystem::create_directory(outside);
    const std::vector<StudentRecord> students = {
        make_student("Asha", 1, marks_for(70), 1), make_student("Ravi", 2, marks_for(45), 2),
        make_student("Mina", 3, marks_for(35), 3), make_student("Omar", 4, marks_for(55), 1)};
    write_file(data / "student", bytes_of(students));
    write_file(data / "criteria", bytes_of(CriteriaRecord{40, 50, 30, 2, 2, 2}));
    write_file(data / "elig_sc",
               bytes_of(std::vector<StudentRecord>{make_student("Asha", 1, marks_for(70), 1, 1),
                                                   make_student("Omar", 4, marks_for(55), 1, 1)}));
    write_file(data / "eligcom", "");
    write_file(data / "eligart", bytes_of(make_student("Mina", 3, marks_for(35), 3, 3)));
    write_file(data / "sell_sc", bytes_of(make_student("Stale", 8, marks_for(99), 1, 1)));
    write_file(data / "admin.conf", settings);
    chmod((data / "admin.conf").c_str(), 0600);
    write_file(outside / "target", outside_bytes);
  }

  // Puts the kind in the place of name; false when this machine cannot make it.
  bool put(Kind kind, const char* name) {
    const std::filesystem::path place = data / name;
    const std::string contents = read_file(place);
    std::filesystem::remove(place);
    switch (kind) {
      case Kind::Regular: write_file(place, contents); return true;
      case Kind::Missing: return true;
      case Kind::Folder: return std::filesystem::create_directory(place);
      case Kind::Fifo: return mkfifo(place.c_str(), 0666) == 0;
      case Kind::LinkElsewhere: return symlink((outside / "target").c_str(), place.c_str()) == 0;
      case Kind::DanglingLink: return symlink((outside / "absent").c_str(), place.c_str()) == 0;
      case Kind::Device: return make_zero_device(place);
    }
    return false;
  }

  // Whatever was put in the place is still there as it was, and nothing outside has changed.
  void expect_left_alone(Kind kind, const char* name, const std::string& what) const {
    const std::filesystem::path place = data / name;
    struct stat status {};
    const bool there = lstat(place.c_str(), &status) == 0;
    switch (kind) {
      case Kind::Regular:
      case Kind::Missing: break;
      case Kind::Folder:
        EXPECT_TRUE(there && S_ISDIR(status.st_mode) && std::filesystem::is_empty(place)) << what;
        break;
      case Kind::Fifo: EXPECT_TRUE(there && S_ISFIFO(status.st_mode)) << what; break;
      case Kind::Device: EXPECT_TRUE(there && S_ISCHR(status.st_mode)) << what; break;
      case Kind::LinkElsewhere:
      case Kind::DanglingLink: EXPECT_TRUE(there && S_ISLNK(status.st_mode)) << what; break;
    }
    std::vector<std::string> outside_names;
    for (const auto& entry : std::filesystem::directory_iterator(outside)) {
      outside_names.push_back(entry.path().filename());
    }
    EXPECT_EQ(outside_names, std::vector<std::string>{"target"}) << what;
    EXPECT_EQ(read_file(outside / "target"), outside_bytes) << what;
  }
};

RunResult run_operation(const Operation& operation, const std::filesystem::path& folder,
                        const Unprivileged* as_unprivileged = nullptr) {
  RunOptions options;
  options.folder = folder;
  options.timeout_seconds = 5;
  options.output_limit = std::size_t{1} << 20;  // a runaway listing is a failure, not a flood
  std::filesystem::path program = built_program("admission");
  if (operation.report.empty()) {
    options.input = operation.input;
  } else {
    program = built_program("admission-report");
    options.arguments = operation.report;
  }
  return as_unprivileged != nullptr ? as_unprivileged->run(program, options) : run_program(program, options);
}

// The lines a refused or unusable file gives, from those of a file the system does not let the
// program open: the reason, or the whole of "cannot read NAME: ...", changes to what the file is.
std::string lines_for(Kind kind, const std::string& name, const std::string& denied_lines) {
  std::string lines = denied_lines;
  const std::string reason = ": Permission denied";
  const std::size_t at = lines.find(name + reason);
  if (at == std::string::npos) return "(no line for " + name + " in: " + denied_lines + ")";
  const std::size_t verb = lines.rfind("cannot ", at);
  switch (kind) {
    case Kind::Folder: return lines.replace(at + name.size(), reason.size(), ": Is a directory");
    case Kind::Fifo:
    case Kind::Device:
      return lines.replace(verb, at + name.size() + reason.size() - verb,
                           name + " is not a regular file; not opened");
    case Kind::LinkElsewhere:
    case Kind::DanglingLink:
      return lines.replace(verb, at + name.size() + reason.size() - verb,
                           name + " is a symbolic link; not opened");
    case Kind::Regular:
    case Kind::Missing: break;
  }
  return "";
}

// admin.conf is no data file: the login says what is wrong with it and how to mend it.
std::string settings_line(Kind kind) {
  const std::string mend = "; run admission-setup in this folder";
  switch (kind) {
    case Kind::Regular: return "";
    case Kind::Missing: return "admission: cannot read admin.conf: No such file or directory" + mend + "\n";
    case Kind::Folder: return "admission: cannot read admin.conf: Is a directory" + mend + "\n";
    case Kind::Fifo:
    case Kind::Device: return "admission: admin.conf is not a plain file; not opened" + mend + "\n";
    case Kind::LinkElsewhere:
    case Kind::DanglingLink:
      return "admission: admin.conf is a symbolic link; not opened" + mend + " to write the file itself\n";
  }
  return "";
}

struct Cell {
  const Operation* operation;
  Kind kind;
  bool made = false;
  RunResult result;
};

TEST(AnyFileInPlace, EndsSoonWritesNothingOutsideAndBehavesAsRegularOrUnopenable) {
  const Unprivileged unprivileged;
  if (!unprivileged.unavailable().empty()) GTEST_SKIP() << unprivileged.unavailable();

  // For each operation: the same run with its file present but closed to the program by its
  // permissions, which is what "cannot be opened" means for every other kind.
  std::vector<RunResult> denied(std::size(operations));
  run_in_parallel(std::size(operations), [&](std::size_t k) {
    Layout layout;
    chmod((layout.data / operations[k].file).c_str(), 0);
    unprivileged.hand_over(layout.root.path());
    denied[k] = run_operation(operations[k], layout.data, &unprivileged);
  });

  std::vector<Cell> cells;
  for (const Operation& operation : operations) {
    for (Kind kind : kinds) cells.push_back({&operation, kind, false, {}});
  }
  run_in_parallel(cells.size(), [&](std::size_t k) {
    Cell& cell = cells[k];
    Layout layout;
    cell.made = layout.put(cell.kind, cell.operation->file);
    if (!cell.made) return;
    cell.result = run_operation(*cell.operation, layout.data);
    layout.expect_left_alone(cell.kind, cell.operation->file,
                             std::string(cell.operation->title) + " with " + kind_name(cell.kind));
  });

  std::map<const Operation*, const RunResult*> regular;
  for (const Cell& cell : cells) {
    if (cell.kind == Kind::Regular) regular[cell.operation] = &cell.result;
  }
  for (const Cell& cell : cells) {
    const Operation& operation = *cell.operation;
    const RunResult& denied_run = denied[static_cast<std::size_t>(&operation - operations)];
    SCOPED_TRACE(std::string(operation.title) + " with " + kind_name(cell.kind) + " as " + operation.file);
    if (!cell.made) {
      // Only a device node needs a privilege; everything else can always be made.
      EXPECT_EQ(cell.kind, Kind::Device);
      continue;
    }
    const RunResult& result = cell.result;
    EXPECT_FALSE(result.timed_out);
    EXPECT_FALSE(result.output_overflowed);
    EXPECT_EQ(result.signal, 0);
    const bool settings_file = std::strcmp(operation.file, "admin.conf") == 0;
    if (cell.kind == Kind::Regular) {
      const bool new_register = std::string_view(operation.title) == "new register";
      EXPECT_EQ(result.err, new_register
                                ? "admission: the earlier register (4 applicants) is kept as student.~1~\n"
                                : "");
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_NE(denied_run.err, "") << "the run with the file closed to the program must say so";
      continue;
    }
    if (cell.kind == Kind::Missing && !settings_file) {
      // Created, or read as empty; a missing file is an ordinary state and says nothing, but for
      // the criteria, whose absence the allotment and the display tell in one note.
      const bool criteria_used = std::strcmp(operation.file, "criteria") == 0 && operation.report.empty() &&
                                 operation.input != login_and_criteria + "8\n0\n";
      EXPECT_EQ(result.err, criteria_used ? missing_criteria_note : "");
      EXPECT_EQ(result.exit_status, 0);
      if (operation.creates) {
        EXPECT_EQ(result.out, regular[&operation]->out);
      } else if (operation.report.empty()) {
        EXPECT_EQ(result.out, denied_run.out);
      }
      continue;
    }
    EXPECT_EQ(result.out, denied_run.out);
    EXPECT_EQ(result.exit_status, denied_run.exit_status);
    EXPECT_EQ(result.err, settings_file ? settings_line(cell.kind)
                                        : lines_for(cell.kind, operation.file, denied_run.err));
  }
}

// A data file that exists but cannot be read is not taken for a missing one without a word: the
// dialogue is what a missing file gives, and one line says which file could not be read and why.
class UnreadableFile : public ProgramTest {
 protected:
  void SetUp() override {
    write("student", bytes_of(std::vector<StudentRecord>{make_student("Asha", 1, marks_for(70), 1),
                                                         make_student("Ravi", 2, marks_for(45), 2),
                                                         make_student("Mina", 3, marks_for(20), 3)}));
    write_criteria({60, 60, 60, 1, 1, 1});
    for (const char* name : {"elig_sc", "eligcom", "eligart"}) write(name, "old");
  }

  // The same run as if the file were missing, in a copy of the folder: what it must show.
  RunResult run_without(const char* name, const RunOptions& options, const std::filesystem::path& program) {
    TempFolder copy;
    for (const std::string& entry : entries()) {
      if (entry != name) write_file(copy / entry, file(entry));
    }
    RunOptions in_copy = options;
    in_copy.folder = copy.path();
    RunResult result = run_program(program, in_copy);
    for (const char* eligible : {"elig_sc", "eligcom", "eligart"})
      without_[eligible] = read_file(copy / eligible);
    return result;
  }

  RunOptions options_for(std::string input, std::vector<std::string> arguments = {}) const {
    RunOptions options;
    options.input = std::move(input);
    options.arguments = std::move(arguments);
    options.folder = folder_.path();
    return options;
  }

  std::map<std::string, std::string> without_;
};

TEST_F(UnreadableFile, DeniedByItsPermissionsIsToldOncePerOperation) {
  const Unprivileged unprivileged;
  if (!unprivileged.unavailable().empty()) GTEST_SKIP() << unprivileged.unavailable();
  struct Case {
    const char* file;
    std::string input;                   // for admission
    std::vector<std::string> arguments;  // for admission-report, when there is no input
    std::string err;
  };
  const std::string denied = ": Permission denied\n";
  const std::string no_decision =
      "admission: no applicant is allotted: the criteria could not be read" + eligibility_set_left;
  const Case cases[] = {
      // Two passes: the line comes once in each, however many decisions load the criteria.
      {"criteria",
       "1\n3\n3\n8\n0\n",
       {},
       "admission: cannot read criteria" + denied + no_decision + "admission: cannot read criteria" + denied +
           no_decision},
      {"criteria", "1\n4\n8\n0\n", {}, "admission: cannot read criteria" + denied},
      {"student",
       "1\n3\n6\n8\n0\n",
       {},
       "admission: cannot read student" + denied + "admission: cannot read student" + denied},
      {"elig_sc",
       "1\n5\n1\n7\n1\n8\n0\n",
       {},
       "admission: cannot read elig_sc" + denied + "admission: cannot read elig_sc" + denied},
      {"criteria", "", {"criteria"}, "admission-report: cannot read criteria" + denied},
      {"criteria", "", {"merit", "science"}, "admission-report: cannot read criteria" + denied},
      {"student", "", {"register"}, "admission-report: cannot read student" + denied},
      {"elig_sc",
       "",
       {"allotment", "science", "--format", "text"},
       "admission-report: cannot read elig_sc" + denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " unreadable, " + (c.arguments.empty() ? c.input : c.arguments[0]));
    SetUp();
    const bool report = c.input.empty();
    const std::filesystem::path program = built_program(report ? "admission-report" : "admission");
    const RunOptions options = options_for(c.input, c.arguments);
    const RunResult missing = run_without(c.file, options, program);
    const std::string kept = file(c.file);
    std::map<std::string, std::string> before;
    for (const char* eligible : {"elig_sc", "eligcom", "eligart"}) before[eligible] = file(eligible);
    chmod((folder_ / c.file).c_str(), 0);
    unprivileged.hand_over(folder_.path());
    const RunResult result = unprivileged.run(program, options);
    chmod((folder_ / c.file).c_str(), 0644);
    EXPECT_EQ(result.err, c.err);
    if (report) {
      // The report does not pass an unreadable file off as an empty list.
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(missing.exit_status, 0);
    } else {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out, missing.out);
      // Criteria that cannot be read decide nothing: the last pass's files stay. Anything else
      // unreadable is as if missing.
      for (const char* eligible : {"elig_sc", "eligcom", "eligart"}) {
        if (eligible == std::string_view(c.file)) continue;
        const bool criteria = std::string_view(c.file) == "criteria";
        EXPECT_EQ(file(eligible), criteria ? before[eligible] : without_[eligible]) << eligible;
      }
    }
    EXPECT_EQ(file(c.file), kept);
  }
}

TEST_F(UnreadableFile, TooFewDescriptorsForTheCriteriaAreTold) {
  // Standard input, output and error, the register and the three eligibility files take the
  // seven descriptors allowed: the criteria file, opened for the first decision, cannot be. A
  // descriptor that the test runner hands down would take one of them, so 3 to 6 are closed.
  RunOptions options =
      options_for("1\n3\n8\n0\n",
                  {"-c", "exec 3>&- 4>&- 5>&- 6>&- && ulimit -n 7 && exec \"$0\"", built_program().string()});
  const RunResult missing = run_without("criteria", options_for("1\n3\n8\n0\n"), built_program());
  std::map<std::string, std::string> before;
  for (const char* eligible : {"elig_sc", "eligcom", "eligart"}) before[eligible] = file(eligible);
  const RunResult result = run_program("/bin/sh", options);
  EXPECT_EQ(without_history_line(result.err),
            "admission: cannot read criteria: Too many open files\n"
            "admission: no applicant is allotted: the criteria could not be read" +
                eligibility_set_left);
  EXPECT_EQ(result.out, missing.out);
  for (const char* eligible : {"elig_sc", "eligcom", "eligart"}) {
    EXPECT_EQ(file(eligible), before[eligible]) << eligible;
  }
}

}  // namespace
}  // namespace admission::testing
