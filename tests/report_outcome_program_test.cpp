// The register's outcome column against what the console program's registration and allotment
// really wrote: granted, rejected, no stream asked for, registered after the allotment, a new
// register since it, and eligibility files missing or from elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

#include "report_fixture.h"

namespace admission::testing {
namespace {

struct Applicant {
  const char* name;
  std::int32_t percent;
  std::int32_t preference;
};

// Requirements: Science 60, Commerce 50, Arts 40.
const Applicant asha{"Asha", 70, 1};  // granted Science
const Applicant bo{"Bo", 50, 1};      // rejected
const Applicant cy{"Cy", 90, 0};      // no stream asked for
const Applicant di{"Di", 45, 3};      // granted Arts
const Applicant gu{"Gu", 30, 2};      // rejected
const Applicant ed{"Ed", 95, 2};      // would be granted Commerce

// What menu choice 2 reads for these applicants: a new file or an append, then each applicant.
std::string registration(const std::vector<Applicant>& applicants, bool new_file) {
  std::ostringstream in;
  in << "2\n" << (new_file ? 1 : 2) << "\n";
  for (std::size_t k = 0; k < applicants.size(); ++k) {
    const Applicant& a = applicants[k];
    in << a.name << "\n" << 100 + k << "\n";
    for (int mark = 0; mark < 5; ++mark) in << a.percent << " ";
    in << "\n" << a.preference << "\n" << (k + 1 < applicants.size() ? "y\n" : "n\n");
  }
  return in.str();
}

// The steps of a case, run in the test's folder.
class RegisterOutcome : public ReportProgram {
 public:
  void SetUp() override { write_criteria({60, 50, 40, 9, 9, 9}); }
  using ProgramTest::write;
  std::filesystem::path path(const char* name) const { return folder_ / name; }

  void run_session(const std::string& choices) { ASSERT_EQ(run(choices + "8\n0\n").exit_status, 0); }
  void register_new(const std::vector<Applicant>& applicants) { run_session(registration(applicants, true)); }
  // Registration after the allotment, a second later as a clerk would be: the file system's clock
  // may not tick between two programs run at once.
  void register_after(const std::vector<Applicant>& applicants, bool new_file = false) {
    run_session(registration(applicants, new_file));
    const auto pass = std::filesystem::last_write_time(folder_ / "elig_sc");
    std::filesystem::last_write_time(folder_ / "student", pass + std::chrono::seconds(1));
  }
  void allot() { run_session("3\n"); }

  // The allotted_stream column of the CSV, one entry per applicant; what the CSV said on standard
  // error in csv_err.
  std::vector<std::string> outcomes() {
    const RunResult result = report({"register"});
    EXPECT_EQ(result.exit_status, 0);
    csv_err = result.err;
    std::istringstream csv(result.out);
    std::vector<std::string> column;
    std::string line;
    std::getline(csv, line);  // the header
    while (std::getline(csv, line))
      column.push_back(line.substr(line.rfind(',') + 1, line.size() - line.rfind(',') - 2));
    return column;
  }
  // The text format's line above the table, or empty when the table follows the title at once.
  std::string notice() {
    const std::string text = output_of({"register", "--format", "text"});
    const std::size_t second = text.find('\n') + 1;
    const std::string line = text.substr(second, text.find('\n', second) - second);
    return line.starts_with("Name") ? "" : line;
  }
  std::string csv_err;
};

const std::string registered_since =
    "the allotment is out of date: applicants were registered after it; choice 3 of admission brings it "
    "up to date";
const std::string register_changed =
    "the allotment is out of date: the register no longer matches the eligibility files; choice 3 of "
    "admission brings it up to date";
const std::string no_allotment =
    "the allotment is out of date: no allotment has been made here (an eligibility file is missing); "
    "choice 3 of admission brings it up to date";

const std::string mixed_passes =
    "the allotment is out of date: its last pass was stopped while it put the eligibility files in place, "
    "so they may come from two passes; choice 3 of admission brings it up to date";

struct OutcomeCase {
  const char* title;
  std::function<void(RegisterOutcome&)> steps;
  std::vector<std::string> outcomes;  // in registration order
  std::string notice;
};

class Cases : public RegisterOutcome, public ::testing::WithParamInterface<OutcomeCase> {};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.title; }

TEST_P(Cases, TellWhatTheLastAllotmentDecided) {
  GetParam().steps(*this);
  EXPECT_EQ(outcomes(), GetParam().outcomes);
  EXPECT_EQ(notice(), GetParam().notice);
  EXPECT_EQ(csv_err, GetParam().notice.empty() ? "" : "admission-report: " + GetParam().notice + "\n");
}

const std::vector<Applicant> first_five = {asha, bo, cy, di, gu};

INSTANTIATE_TEST_SUITE_P(
    Register, Cases,
    ::testing::Values(
        OutcomeCase{"GrantedRejectedAndNoStream",
                    [](RegisterOutcome& folder) {
                      folder.register_new(first_five);
                      folder.allot();
                    },
                    {"Science", "rejected", "none", "Arts", "rejected"},
                    ""},
        OutcomeCase{"TheSameApplicantTwiceIsGrantedTwice",
                    [](RegisterOutcome& folder) {
                      folder.register_new({asha, asha, bo});
                      folder.allot();
                    },
                    {"Science", "Science", "rejected"},
                    ""},
        // Gu, rejected after the last grant, cannot be told from an applicant registered since.
        OutcomeCase{"RegisteredAfterThePass",
                    [](RegisterOutcome& folder) {
                      folder.register_new(first_five);
                      folder.allot();
                      folder.register_after({ed});
                    },
                    {"Science", "rejected", "none", "Arts", "not allotted yet", "not allotted yet"},
                    registered_since},
        OutcomeCase{"AllottedAgainAfterRegistering",
                    [](RegisterOutcome& folder) {
                      folder.register_new(first_five);
                      folder.allot();
                      folder.register_after({ed});
                      folder.allot();
                    },
                    {"Science", "rejected", "none", "Arts", "rejected", "Commerce"},
                    ""},
        OutcomeCase{"OnlyNoStreamRegisteredSinceTheLastGrant",
                    [](RegisterOutcome& folder) {
                      folder.register_new({bo, asha});
                      folder.allot();
                      folder.register_after({cy});
                    },
                    {"rejected", "Science", "none"},
                    ""},
        OutcomeCase{"ANewRegisterSinceThePass",
                    [](RegisterOutcome& folder) {
                      folder.register_new(first_five);
                      folder.allot();
                      folder.register_after({ed, asha, cy}, true);
                    },
                    {"not allotted yet", "not allotted yet", "none"},
                    register_changed},
        // Asha's copy still matches, but Di's is left over in eligart: not the register the pass read.
        OutcomeCase{"ANewRegisterOfFewerApplicants",
                    [](RegisterOutcome& folder) {
                      folder.register_new(first_five);
                      folder.allot();
                      folder.register_after({asha, bo}, true);
                    },
                    {"not allotted yet", "not allotted yet"},
                    register_changed},
        OutcomeCase{"EligibilityFilesFromAnotherFolder",
                    [](RegisterOutcome& folder) {
                      folder.register_new({gu, di});
                      folder.allot();
                      const std::string arts = read_file(folder.path("eligart"));
                      folder.register_new(first_five);
                      folder.allot();
                      folder.write("eligart", arts);  // granted Di typed in the other folder
                    },
                    {"not allotted yet", "not allotted yet", "none", "not allotted yet", "not allotted yet"},
                    register_changed},
        // A pass under new criteria killed between its renames: elig_sc is still the last pass's,
        // whose grant of Asha the new criteria refuse, and only the marker tells.
        OutcomeCase{"APassKilledBetweenItsRenames",
                    [](RegisterOutcome& folder) {
                      folder.register_new(first_five);
                      folder.allot();
                      const std::string science = read_file(folder.path("elig_sc"));
                      folder.write("criteria", bytes_of(CriteriaRecord{80, 50, 40, 9, 9, 9}));
                      folder.allot();
                      folder.write("elig_sc", science);
                      folder.write("elig.renaming", "");
                    },
                    {"not allotted yet", "not allotted yet", "none", "not allotted yet", "not allotted yet"},
                    mixed_passes},
        OutcomeCase{"TheNextPassPutsAMixedSetRight",
                    [](RegisterOutcome& folder) {
                      folder.register_new(first_five);
                      folder.write("elig.renaming", "");
                      folder.allot();
                    },
                    {"Science", "rejected", "none", "Arts", "rejected"},
                    ""},
        OutcomeCase{"NoAllotmentYet",
                    [](RegisterOutcome& folder) { folder.register_new(first_five); },
                    {"not allotted yet", "not allotted yet", "none", "not allotted yet", "not allotted yet"},
                    no_allotment},
        OutcomeCase{"AnEligibilityFileMissing",
                    [](RegisterOutcome& folder) {
                      folder.register_new(first_five);
                      folder.allot();
                      std::filesystem::remove(folder.path("eligcom"));
                    },
                    {"not allotted yet", "not allotted yet", "none", "not allotted yet", "not allotted yet"},
                    no_allotment}),
    [](const auto& test_info) { return std::string(test_info.param.title); });

// The allotment lists and merit lists are the last allotment's too: each says when the register
// has moved on since, in every format, above the table in text and HTML and on standard error for
// CSV and SVG, whose output stays data alone. An empty list says it as well.
TEST_F(RegisterOutcome, EveryListSaysWhenItIsOlderThanTheRegister) {
  struct State {
    const char* what;
    std::function<void(RegisterOutcome&)> steps;
    std::string notice;
  };
  const State states[] = {
      {"up to date", [](RegisterOutcome&) {}, ""},
      {"registered since", [](RegisterOutcome& folder) { folder.register_after({ed}); }, registered_since},
      {"a new register", [](RegisterOutcome& folder) { folder.register_after({cy}, true); },
       register_changed},
  };
  const std::vector<std::vector<std::string>> lists = {{"register"},
                                                       {"allotment", "science"},
                                                       {"merit", "science"},
                                                       {"allotment", "commerce"},
                                                       {"merit", "commerce"}};
  for (const State& state : states) {
    register_new(first_five);
    allot();
    state.steps(*this);
    for (const std::vector<std::string>& list : lists) {
      for (const char* format : {"text", "html", "csv", "svg"}) {
        if (std::string(format) == "svg" && list[0] != "merit") continue;
        std::vector<std::string> arguments = list;
        arguments.insert(arguments.end(), {"--format", format});
        SCOPED_TRACE(std::string(state.what) + ": " + ::testing::PrintToString(arguments));
        const RunResult result = report(arguments);
        EXPECT_EQ(result.exit_status, 0);
        const std::string& out = result.out;
        if (state.notice.empty()) {
          EXPECT_EQ(out.find("out of date"), std::string::npos);
          EXPECT_EQ(result.err, "");
        } else if (std::string(format) == "text") {
          EXPECT_EQ(result.err, "");
          const std::size_t second = out.find('\n') + 1;
          EXPECT_EQ(out.substr(second, out.find('\n', second) - second), state.notice);
        } else if (std::string(format) == "html") {
          EXPECT_EQ(result.err, "");
          std::string sentence = state.notice + ".";
          sentence[0] = 'T';
          const std::size_t at = out.find("<p class=\"notice\">" + sentence + "</p>");
          ASSERT_NE(at, std::string::npos);
          EXPECT_LT(at, out.find("<table>"));
        } else {
          EXPECT_EQ(out.find("out of date"), std::string::npos);
          EXPECT_EQ(result.err, "admission-report: " + state.notice + "\n");
        }
      }
    }
  }
}

TEST_F(RegisterOutcome, AnEmptyRegisterSaysSoWithoutANotice) {
  register_new({asha});
  allot();
  write("student", "");
  EXPECT_EQ(output_of({"register", "--format", "text"}), "Register is empty\n");
  EXPECT_EQ(outcomes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace admission::testing
