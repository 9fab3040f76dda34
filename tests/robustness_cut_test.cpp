// End of input after every byte of whole-session scripts: each cut run shows a prefix of the whole
// session's screen and leaves every data file exactly as the operations completed before the cut
// leave it, never part of a record. Every cut runs in this process through the in-memory session;
// a few of them, at both sides of the answers that store something and spread in between, run as
// the program too, which must end by itself within a second, with status 0 and nothing on
// standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "menu_session.h"
#include "notes.h"
#include "program_runner.h"
#include "record_files.h"
#include "robustness_support.h"
#include "shell/admin_settings.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

using Files = std::map<std::string, std::string>;  // data files that exist, by name

const char* const data_files[] = {"student", "criteria", "elig_sc", "eligcom",
                                  "eligart", "sell_sc",  "sellcom", "sellart"};

struct Scenario {
  std::string title;
  Files files;  // laid out before every run
  std::string script;
  std::vector<std::size_t> answer_ends;  // where answers that store something end
  // What each data file must hold after a run cut after `cut` bytes, given what the whole script leaves.
  std::function<Files(std::size_t cut, const Files& whole)> expected;
};

// A script built piece by piece, remembering where chosen answers end.
class Script {
 public:
  Script& add(std::string_view text) {
    text_ += text;
    return *this;
  }
  // The position just past everything added so far, the end of an answer that stores something:
  // a cut at or after it has read all of it.
  std::size_t mark() {
    marks_.push_back(text_.size());
    return text_.size();
  }
  const std::string& text() const { return text_; }
  const std::vector<std::size_t>& marks() const { return marks_; }

 private:
  std::string text_;
  std::vector<std::size_t> marks_;
};

Files files_in(const std::filesystem::path& folder) {
  Files files;
  for (const char* name : data_files) {
    if (file_exists(folder / name)) files[name] = read_file(folder / name);
  }
  return files;
}

std::string junk_records(char byte, std::size_t count) { return std::string(52 * count, byte); }

// What a cut run showed and the data files it left.
struct CutRun {
  std::string out;
  Files files;
};

// The cut run in this process, in the current folder.
CutRun run_in_process(const Scenario& scenario, std::size_t cut) {
  std::string out = fuzzing::run_menu_on(scenario.files, std::string_view(scenario.script).substr(0, cut));
  // The session's files are in memory: the data files among them.
  Files files;
  for (auto& [name, bytes] : fuzzing::session_files()) {
    if (std::find(std::begin(data_files), std::end(data_files), name) != std::end(data_files))
      files[name] = bytes;
  }
  return {std::move(out), std::move(files)};
}

struct ProgramRun {
  RunResult result;
  CutRun cut;
};

// The cut run as the built program, in a fresh folder.
ProgramRun run_as_program(const Scenario& scenario, std::size_t cut) {
  TempFolder folder;
  for (const auto& [name, bytes] : scenario.files) write_file(folder / name, bytes);
  RunOptions options;
  options.input = scenario.script.substr(0, cut);
  options.folder = folder.path();
  options.timeout_seconds = 1;
  ProgramRun run{run_program(built_program(), options), {}};
  run.cut = {run.result.out, files_in(folder.path())};
  return run;
}

std::string describe(const Files& files) {
  std::string text;
  for (const auto& [name, bytes] : files) text += " " + name + ":" + std::to_string(bytes.size());
  return text;
}

// The rules of every cut, wherever it ran.
void expect_cut_rules(const Scenario& scenario, std::size_t cut, const CutRun& run, const CutRun& whole) {
  EXPECT_EQ(whole.out.compare(0, run.out.size(), run.out), 0)
      << "the screen is not a prefix of the whole session's";
  for (const auto& [name, bytes] : run.files) {
    auto laid = scenario.files.find(name);
    if (laid != scenario.files.end() && laid->second == bytes) continue;  // untouched, tail and all
    std::size_t record = name == "criteria" ? sizeof(CriteriaRecord) : sizeof(StudentRecord);
    EXPECT_EQ(bytes.size() % record, 0u) << name;
  }
  Files expected = scenario.expected(cut, whole.files);
  EXPECT_TRUE(run.files == expected) << "files:" << describe(run.files)
                                     << "; expected:" << describe(expected);
}

// The cuts that run as the program as well: both ends of the script, each side of every answer
// that stores something, and a few spread in between.
std::vector<std::size_t> program_cuts(const Scenario& scenario) {
  const std::size_t size = scenario.script.size();
  std::set<std::size_t> cuts = {0, size};
  for (std::size_t end : scenario.answer_ends) {
    for (std::size_t cut : {end - 1, end, end + 1}) {
      if (cut <= size) cuts.insert(cut);
    }
  }
  constexpr std::size_t spread = 6;
  for (std::size_t k = 1; k <= spread; ++k) cuts.insert(size * k / (spread + 1));
  return {cuts.begin(), cuts.end()};
}

void check_cuts_in_process(const Scenario& scenario, const CutRun& whole) {
  // The session is process-wide state: one cut after another, in a folder of their own.
  TempFolder folder;
  folder.enter();
  const std::size_t size = scenario.script.size();
  const CutRun whole_here = run_in_process(scenario, size);
  // The in-process session may stand for the program only as long as the two agree.
  ASSERT_EQ(whole_here.out, whole.out) << scenario.title << ": the whole script in this process";
  ASSERT_TRUE(whole_here.files == whole.files) << scenario.title << ":" << describe(whole_here.files);
  for (std::size_t cut = 0; cut <= size; ++cut) {
    SCOPED_TRACE(scenario.title + ", input cut after " + std::to_string(cut) + " bytes, in this process");
    expect_cut_rules(scenario, cut, run_in_process(scenario, cut), whole);
  }
}

void check_cuts_as_program(const Scenario& scenario, const CutRun& whole) {
  const std::vector<std::size_t> cuts = program_cuts(scenario);
  std::vector<ProgramRun> runs(cuts.size());
  run_in_parallel(cuts.size(), [&](std::size_t i) { runs[i] = run_as_program(scenario, cuts[i]); });
  std::cout << scenario.title << ": " << scenario.script.size() + 1 << " cuts in this process, "
            << cuts.size() << " as the program\n";
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE(scenario.title + ", input cut after " + std::to_string(cuts[i]) + " bytes, as the program");
    const RunResult& result = runs[i].result;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    // A pass without criteria and a new register say so; nothing else goes to standard error.
    EXPECT_TRUE(only_ordinary_notes(result.err)) << result.err;
    expect_cut_rules(scenario, cuts[i], runs[i].cut, whole);
  }
}

// Runs every cut of the scenario's script and reports each one that breaks a rule.
void check_every_cut(const Scenario& scenario) {
  const ProgramRun whole = run_as_program(scenario, scenario.script.size());
  ASSERT_EQ(whole.result.exit_status, 0) << scenario.title;
  ASSERT_FALSE(whole.result.timed_out) << scenario.title;
  check_cuts_in_process(scenario, whole.cut);
  check_cuts_as_program(scenario, whole.cut);
}

// Registration of three applicants into a new file, then into the same file again.
Scenario registration_scenario(bool append) {
  const std::vector<Applicant> applicants = {{"Asha Rao", 101, {70, 80, 90, 60, 75}, 1},
                                             {"Bo", 102, {35, 40, 20, 50, 45}, 2},
                                             {"Chandrasekhar Iyer", 103, {88, 92, 79, 85, 90}, 3}};
  Script script;
  script.add("1\n2\n").add(append ? "2" : "1");
  const std::size_t chosen = script.mark();
  script.add("\n");
  std::vector<std::size_t> stored_at;  // where each applicant's preference ends: it is stored
  for (std::size_t i = 0; i < applicants.size(); ++i) {
    script.add(applicants[i].typed());
    stored_at.push_back(script.mark());
    script.add(i + 1 < applicants.size() ? "\ny\n" : "\nn\n");
  }
  script.add("6\n" + std::string(applicants.size() + 2, 'p') + "\n8\n0\n");
  const std::string earlier = bytes_of(make_student("Earlier", 7, marks_for(50), 2)) + junk_records('x', 2);
  Scenario scenario{append ? "registration appending" : "new registration",
                    {{"student", earlier}},
                    script.text(),
                    script.marks(),
                    {}};
  scenario.expected = [=](std::size_t cut, const Files& whole) {
    if (cut < chosen) return Files{{"student", earlier}};
    std::size_t stored = 0;
    while (stored < stored_at.size() && cut >= stored_at[stored]) ++stored;
    std::size_t kept = append ? earlier.size() : 0;
    return Files{{"student", whole.at("student").substr(0, kept + 52 * stored)}};
  };
  return scenario;
}

std::vector<StudentRecord> varied_students(int count) {
  std::vector<StudentRecord> students;
  for (int i = 0; i < count; ++i) {
    students.push_back(make_student("Applicant " + std::to_string(i), 1000 + i, marks_for(15 + (i * 53) % 86),
                                    1 + (i * 7) % 4));
  }
  return students;
}

Scenario allotment_scenario() {
  Script script;
  script.add("1\n3");
  const std::size_t allotted = script.mark();
  script.add("\n4\n3\n5\n1\ny\ny\nn\n8\n0\n");
  Files laid = {{"student", bytes_of(varied_students(300))},
                {"criteria", bytes_of(CriteriaRecord{45, 55, 35, 10, 10, 10})},
                {"elig_sc", junk_records('s', 3)},
                {"eligcom", junk_records('c', 1)},
                {"eligart", junk_records('a', 4)}};
  Scenario scenario{"allotment", laid, script.text(), script.marks(), {}};
  scenario.expected = [=](std::size_t cut, const Files& whole) { return cut < allotted ? laid : whole; };
  return scenario;
}

Scenario lists_scenario() {
  std::vector<StudentRecord> science;
  std::vector<StudentRecord> commerce;
  for (const StudentRecord& record : varied_students(40)) {
    StudentRecord allotted = record;
    allotted.stream = allotted.preference = record.roll % 2 == 0 ? 1 : 2;
    (allotted.stream == 1 ? science : commerce).push_back(allotted);
  }
  Files laid = {{"elig_sc", bytes_of(science)},
                {"eligcom", bytes_of(commerce)},
                {"eligart", ""},
                {"sell_sc", junk_records('S', 2)},
                {"sellcom", junk_records('C', 30)}};
  Script script;
  script.add("1\n5\n1\ny\ny\nn\n7\n2");
  const std::size_t commerce_ranked = script.mark();
  script.add("\ny\ny\ny\nn\n5\n3\n7\n1");
  const std::size_t science_ranked = script.mark();
  script.add("\nyyyy\nn\n7\n3");
  const std::size_t arts_ranked = script.mark();
  script.add("\n8\n0\n");
  Scenario scenario{"allotment and merit lists", laid, script.text(), script.marks(), {}};
  scenario.expected = [=](std::size_t cut, const Files& whole) {
    Files files = laid;
    if (cut >= commerce_ranked) files["sellcom"] = whole.at("sellcom");
    if (cut >= science_ranked) files["sell_sc"] = whole.at("sell_sc");
    if (cut >= arts_ranked) files["sellart"] = whole.at("sellart");
    return files;
  };
  return scenario;
}

Scenario listing_scenario() {
  Files laid = {{"student", bytes_of(varied_students(6)) + "a tail"}};
  Scenario scenario{"register listing", laid, "1\n6\nabcdef\n6\nxyz\nuvw\n4\n8\n0\n", {}, {}};
  scenario.expected = [=](std::size_t, const Files&) { return laid; };
  return scenario;
}

Scenario rejected_login_scenario() {
  // A folder set up for an administrator, so that only the typed words are refused.
  Files laid = {{"criteria", bytes_of(CriteriaRecord{40, 50, 30, 5, 6, 7})},
                {"admin.conf", format_admin_settings({"admin", hash_password("s3cret")})}};
  Scenario scenario{"rejected login", laid, "1\n1\nclerk\nguess\n4\n1\nclerk guess\n4\n8\n0\n", {}, {}};
  scenario.expected = [=](std::size_t, const Files&) { return Files{{"criteria", laid.at("criteria")}}; };
  return scenario;
}

TEST(EndOfInput, AfterEveryByteOfARegistration) {
  check_every_cut(registration_scenario(false));
  check_every_cut(registration_scenario(true));
}

TEST(EndOfInput, AfterEveryByteOfAnAllotment) { check_every_cut(allotment_scenario()); }

TEST(EndOfInput, AfterEveryByteOfPagedAllotmentAndMeritLists) { check_every_cut(lists_scenario()); }

TEST(EndOfInput, AfterEveryByteOfTheRegisterListing) { check_every_cut(listing_scenario()); }

TEST(EndOfInput, AfterEveryByteOfARejectedLogin) { check_every_cut(rejected_login_scenario()); }

TEST(EndOfInput, AfterEveryByteOfCriteriaEntry) {
  TempFolder setup;
  ADMISSION_LOGIN_OR_SKIP(setup.path(), login);
  const CriteriaRecord old{40, 50, 30, 5, 6, 7};
  Script script;
  script.add("1\n1\n" + login + "55\n10\n65\n20\n35\n");
  // The last value has one digit: cut inside a longer one, it would be entered as a shorter number.
  script.add("9");
  const std::size_t entered = script.mark();
  script.add("\n4\n8\n0\n");
  Files laid = {{"criteria", bytes_of(old)}, {"admin.conf", read_file(setup / "admin.conf")}};
  Scenario scenario{"criteria entry", laid, script.text(), script.marks(), {}};
  scenario.expected = [=](std::size_t cut, const Files&) {
    return Files{{"criteria", bytes_of(cut >= entered ? CriteriaRecord{55, 65, 35, 10, 20, 9} : old)}};
  };
  check_every_cut(scenario);
}

}  // namespace
}  // namespace admission::testing
