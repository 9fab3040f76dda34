// admission-offers run as a program in fresh folders made by admission-import and the dialogue:
// a table of rounds and answers read back through `status`, the errors that change nothing, the
// whole output of a round, and kills in the middle of a round over a large register.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <regex>
#include <thread>

#include "offers/offer_files.h"
#include "program_test.h"
#include "record_gen.h"

namespace admission::testing {
namespace {

// One step of a case: a command line of admission-offers, or new criteria written before it.
struct Step {
  // The first entry is the subcommand. It must be there, because failure messages print
  // arguments[0].
  std::vector<std::string> arguments;
  // Written just before the command runs. A step without it works under the criteria of the steps
  // before.
  std::optional<CriteriaRecord> criteria = std::nullopt;
  // Searched for as a substring of the output, so the empty default matches whatever the command
  // prints.
  std::string output_has = "";  // a line the step's standard output must hold
  int status = 0;
};

// One row of the table: a register, its first criteria, commands run in order, and where the
// applicants must stand at the end. The name becomes part of the test's name, so it must be unique
// and hold only letters and digits.
struct RoundCase {
  const char* name;
  std::vector<std::string> rows;  // CSV rows after the header
  CriteriaRecord criteria;
  std::vector<Step> steps;
  // Compared only after the last step. What must hold between steps has to go into output_has or a
  // `status` step.
  std::vector<std::pair<int, std::string>> now;  // roll, then the "Now:" line of its status
};

// Every CSV row in these tests follows this column order, apart from those of the test that adds
// stream columns with a header of its own.
const char* const csv_header = "name,roll,eng,math,science,sst,language,preferred_stream\n";

// Dev 81%; Bina 80% with a total of 402; Asha and Chitra 80% with 400, Asha registered first.
const std::vector<std::string> tied_rows = {"Asha,1,80,80,80,80,80,science", "Bina,2,80,80,80,80,82,science",
                                            "Chitra,3,80,80,80,80,80,science",
                                            "Dev,4,81,81,81,81,81,science"};
// Three requirements in percent, then three seat counts, both in the order Science, Commerce,
// Arts. With tied_rows, Dev takes the first seat; Bina's 402 / 5 = 80.4 counts as 80%, so her
// total puts her ahead of Asha and Chitra, and Chitra, registered after Asha, is the one left
// waiting.
constexpr CriteriaRecord three_science_seats{60, 50, 40, 3, 5, 5};

// With one_commerce_seat and Farah ranking Science second, round 1 gives Ela the Commerce seat,
// and Farah (85%) and Gita (70%) the two Science seats, so Hari gets nothing. Once Ela declines,
// round 2 moves Farah up to Commerce, and the Science seat she leaves goes to Hari.
const std::vector<std::string> choice_rows = {
    "Ela,10,90,90,90,90,90,commerce", "Farah,11,85,85,85,85,85,commerce", "Gita,12,70,70,70,70,70,science",
    "Hari,13,60,60,60,60,60,science", "Ira,20,95,95,95,95,95,arts"};
// Two Science seats, one Commerce seat and no Arts seat. Ira therefore ends with a bare "no offer"
// in spite of 95%: no waiting position is shown for a stream without seats.
constexpr CriteriaRecord one_commerce_seat{50, 50, 40, 2, 1, 0};

// An answer alone hands no seat on; the next `round` does. In
// AcceptingEndsTheWaitForHigherChoices, Farah accepts Science before Ela gives up Commerce, so
// round 2 leaves Farah where she is. She and Gita still fill both Science seats, and Hari stays
// first in the queue although a Commerce seat is free.
const RoundCase round_cases[] = {
    {"TiesOnPercentageAndTotal",
     tied_rows,
     three_science_seats,
     {{{"round"}}},
     {{4, "Now: offered Science (open)"},
      {2, "Now: offered Science (open)"},
      {1, "Now: offered Science (open)"},
      {3, "Now: no offer; waiting for Science: position 1"}}},
    {"DeclinesFreeSeatsForTheNextRound",
     tied_rows,
     three_science_seats,
     {{{"round"}},
      {{"decline", "2"}, std::nullopt, "1 declined in round 1"},
      {{"accept", "4"}},
      {{"round"}},
      {{"status"},
       std::nullopt,
       "Science       3          1            2         1        0        0     0"}},
     {{2, "Now: declined Science"}, {3, "Now: offered Science (open)"}, {4, "Now: accepted Science"}}},
    {"ExpiryEndsEveryOpenOffer",
     tied_rows,
     three_science_seats,
     {{{"round"}},
      {{"accept", "4"}},
      {{"expire"}, std::nullopt, "2 open offers expired in round 1"},
      {{"round"}}},
     {{4, "Now: accepted Science"},
      {1, "Now: expired Science"},
      {2, "Now: expired Science"},
      {3, "Now: offered Science (open)"}}},
    {"WithdrawalForgetsTheRoundAndItsAnswers",
     tied_rows,
     three_science_seats,
     {{{"round"}},
      {{"decline", "2"}},
      {{"round"}},
      {{"accept", "3"}},
      {{"withdraw"}, std::nullopt, "1 offer and 1 response; round 1 is the current round again"}},
     {{2, "Now: declined Science"}, {3, "Now: no offer; waiting for Science: position 1"}}},
    {"FurtherChoicesMoveUpWhenAHigherSeatFrees",
     choice_rows,
     one_commerce_seat,
     {{{"choices", "11", "science"}, std::nullopt, "Roll 11 ranks Commerce, then Science"},
      {{"round"}},
      {{"status", "11"}, std::nullopt, "Now: offered Science (open); waiting for Commerce: position 1"},
      {{"decline", "10"}},
      {{"round"}}},
     {{10, "Now: declined Commerce"},
      {11, "Now: offered Commerce (open)"},
      {12, "Now: offered Science (open)"},
      {13, "Now: offered Science (open)"},
      {20, "Now: no offer"}}},
    {"AcceptingEndsTheWaitForHigherChoices",
     choice_rows,
     one_commerce_seat,
     {{{"choices", "11", "science"}}, {{"round"}}, {{"accept", "11"}}, {{"decline", "10"}}, {{"round"}}},
     {{11, "Now: accepted Science"}, {13, "Now: no offer; waiting for Science: position 1"}}},
    {"RequirementRaisedKeepsTheOffersMade",
     tied_rows,
     three_science_seats,
     {{{"round"}},
      {{"round"},
       CriteriaRecord{81, 50, 40, 3, 5, 5},
       "Science: the requirement rose from 60% to 81% since round 1; offers and seats already made stand, "
       "and new offers follow the new requirement."}},
     {{1, "Now: offered Science (open)"}, {2, "Now: offered Science (open)"}, {3, "Now: no offer"}}},
    {"RequirementLoweredLetsTheNewlyEligibleIn",
     tied_rows,
     CriteriaRecord{85, 50, 40, 3, 5, 5},
     {{{"round"}},
      {{"round"},
       three_science_seats,
       "Science: the requirement fell from 85% to 60% since round 1; the applicants it now reaches join the "
       "waiting list in merit order, and offers and seats already made stand."}},
     {{4, "Now: offered Science (open)"}, {3, "Now: no offer; waiting for Science: position 1"}}},
    {"SeatsAddedGoDownTheWaitingList",
     tied_rows,
     three_science_seats,
     {{{"round"}},
      {{"round"}, CriteriaRecord{60, 50, 40, 4, 5, 5}, "Science: the seats rose from 3 to 4 since round 1"}},
     {{3, "Now: offered Science (open)"}}},
};

// Adds short calls for admission-import and admission-offers to the base fixture, whose `run`
// drives the dialogue instead. The programs share state only through the files in the test's
// folder, so the order of the calls is part of each test.
class OffersProgram : public ProgramTest {
 protected:
  // Pipes the rows through standard input, which "-" asks for. Without --new the rows are added to
  // the register already there, so a second call makes later applicants. The ASSERT needs a void
  // function, and when it fails it leaves only this helper, not the calling test.
  void import_rows(const std::vector<std::string>& rows) {
    std::string csv = csv_header;
    for (const std::string& row : rows) csv += row + "\n";
    ASSERT_EQ(run_built("admission-import", csv, {"-"}).exit_status, 0);
  }
  // Does not check the exit status: many tests expect a refusal, so each caller judges the result
  // itself.
  RunResult offers(std::vector<std::string> arguments, const std::string& input = "") {
    return run_built("admission-offers", input, std::move(arguments));
  }
  // Cuts the text from "Now: " up to the end of its line; if no newline follows, substr stops at
  // the end of the output. When there is no such line, the whole output and error text come back,
  // so a failed comparison shows what the program said.
  std::string now_line(int roll) {
    const RunResult status = offers({"status", std::to_string(roll)});
    const std::size_t at = status.out.find("Now: ");
    return at == std::string::npos ? status.out + status.err
                                   : status.out.substr(at, status.out.find('\n', at) - at);
  }
};

// A fixture of its own, because the plain tests on OffersProgram take no parameter.
class OfferRounds : public OffersProgram, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(OfferRounds, LeaveEachApplicantWhereTheRuleSays) {
  const RoundCase& round_case = GetParam();
  import_rows(round_case.rows);
  write_criteria(round_case.criteria);
  for (const Step& step : round_case.steps) {
    // Changing the criteria between two rounds is what brings out the notes on raised or lowered
    // requirements and added seats.
    if (step.criteria) write_criteria(*step.criteria);
    const RunResult result = offers(step.arguments);
    // Stops the case at once, since every later step builds on the files this one should have
    // left.
    ASSERT_EQ(result.exit_status, step.status) << step.arguments[0] << ": " << result.err;
    EXPECT_NE(result.out.find(step.output_has), std::string::npos) << step.arguments[0] << " said:\n"
                                                                   << result.out;
  }
  for (const auto& [roll, now] : round_case.now) EXPECT_EQ(now_line(roll), now) << "roll " << roll;
}

// Names each test after its row instead of its index, so a failure points at the case and stays
// stable when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Table, OfferRounds, ::testing::ValuesIn(round_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Replaces the date, the time and the zone, given as letters or as a signed number, with DATE, so
// that whole outputs can be compared. The zone ends at the first character outside its set, so a
// comma or colon right after it survives, as in "made DATE, over".
std::string without_dates(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} [A-Z+0-9-]+"),
                            "DATE");
}

TEST_F(OffersProgram, RoundPrintsTheSummaryOfEachStream) {
  import_rows(tied_rows);
  write_criteria(three_science_seats);
  // All four applicants reach 60% for three Science seats, so three are offered and one waits.
  // Free is what is left of the seats after confirmed and offered ones: 3 - 0 - 3 = 0.
  const RunResult round = offers({"round"});
  EXPECT_EQ(round.err, "");
  EXPECT_EQ(without_dates(round.out),
            "Round 1, made DATE, over 4 applicants\n"
            "Stream    Seats  Confirmed  Offered  Waiting  Free\n"
            "Science       3          0        3        1     0\n"
            "Commerce      5          0        0        0     5\n"
            "Arts          5          0        0        0     5\n"
            "Self-check: nobody is passed over, and no stream holds more than its seats.\n");
  // Added to the same register after round 1, so round 2 must count exactly this one applicant as
  // new.
  import_rows({"Kiran,7,99,99,99,99,99,arts"});
  const RunResult second = offers({"round"});
  EXPECT_NE(second.out.find("1 applicant registered since round 1 joins the merit order.\n"),
            std::string::npos)
      << second.out;
}

// Each bad answer is named, and nothing is recorded for any of them.
TEST_F(OffersProgram, BadAnswersChangeNothing) {
  import_rows(tied_rows);
  write_criteria(three_science_seats);
  ASSERT_EQ(offers({"round"}).exit_status, 0);
  // Sets up one roll of each kind for the cases below: 1 has accepted, 2 and 4 hold open offers,
  // and 3 is waiting.
  ASSERT_EQ(offers({"accept", "1"}).exit_status, 0);
  // Taken after the setup, so that each refused command can be compared with it byte for byte.
  const std::string before = file("offers");
  // Some commands mix a good roll with a bad one, such as 4 with 999 or 2 with x1. They show that
  // a command is taken as a whole: the good roll must not be recorded either.
  const struct {
    std::vector<std::string> arguments;
    std::string input;
    // Looked for as a part of the error text, so a case may give only the beginning of a longer
    // message.
    std::string error;
  } cases[] = {
      {{"accept", "4", "999"}, "", "admission-offers: roll 999 is not among the applicants of the rounds\n"},
      {{"accept", "3"}, "", "admission-offers: roll 3 has no open offer\n"},
      {{"decline", "1"}, "", "admission-offers: roll 1 has already accepted (round 1)\n"},
      {{"accept", "4", "4"}, "", "admission-offers: roll 4 is given twice\n"},
      {{"decline", "-"}, "2\nx1\n", "admission-offers: 'x1' is not a roll\n"},
      {{"choices", "4", "science"}, "", "admission-offers: roll 4 has had an offer already"},
      {{"choices", "3", "music"}, "", "admission-offers: unknown stream 'music'\n"},
  };
  for (const auto& bad : cases) {
    const RunResult result = offers(bad.arguments, bad.input);
    EXPECT_EQ(result.exit_status, 1) << bad.arguments[0];
    EXPECT_NE(result.err.find(bad.error), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // The message prints arguments[1], so each case needs at least two arguments.
    EXPECT_EQ(file("offers"), before) << bad.arguments[0] << " " << bad.arguments[1];
  }
  // Pasted lists may have CRLF line ends, blank lines and leading spaces. That rolls 2 and 4 can
  // still decline here also proves that none of the refused commands above answered for them.
  const RunResult pasted = offers({"decline", "-"}, "2\r\n\n  4\n");
  EXPECT_EQ(pasted.out, "2 declined in round 1\n");
  // An unknown subcommand exits with 2, while a refused answer exits with 1.
  EXPECT_EQ(offers({"bogus"}).exit_status, 2);
}

// Random folders and random answers through the programs themselves: every round's self-check is
// clean, and every answer the program takes or refuses leaves the files whole.
TEST_F(OffersProgram, RandomFoldersAndAnswersKeepTheSelfCheckClean) {
  // The fixed seed repeats the same folders on every run with the same standard library. Each draw
  // depends on those before it, so adding or removing one changes everything after it.
  std::mt19937 random(42);
  // Both ends are included.
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const char* const words[] = {"science", "commerce", "arts"};
  int rounds = 0;
  for (int folder_number = 0; folder_number < 12; ++folder_number) {
    SCOPED_TRACE("folder " + std::to_string(folder_number));
    // All twelve passes use one folder. The rounds and choices of the last pass must go before the
    // register is replaced, or they would refer to other applicants. Removing a file that is not
    // there is no error, as in the first pass.
    std::filesystem::remove(folder_.path() / "offers");
    std::filesystem::remove(folder_.path() / "offer_choices");
    const int count = pick(1, 25);
    std::string csv = std::string(csv_header);
    for (int k = 0; k < count; ++k) {
      csv += "A" + std::to_string(k) + "," + std::to_string(k + 1);
      // Marks fall on 50, 60, 70, 80 or 90, plus 0 or 1. So few values make ties in percentage and
      // total frequent, which is where the merit order is hardest to keep.
      for (int mark = 0; mark < 5; ++mark) csv += "," + std::to_string(50 + 10 * pick(0, 4) + pick(0, 1));
      csv += std::string(",") + words[pick(0, 2)] + "\n";
    }
    ASSERT_EQ(run_built("admission-import", csv, {"--new", "-"}).exit_status, 0);
    for (int k = 1; k <= count; ++k) {
      // About half the applicants get further choices. The result is not checked, because the
      // random pair may repeat a stream or name the preferred one; the rounds must hold up whether
      // it is taken or not.
      if (pick(0, 1) == 0)
        offers({"choices", std::to_string(k), std::string(words[pick(0, 2)]) + "," + words[pick(0, 2)]});
    }
    // The ranges reach down to no seats, and to -1 for Science, so rounds also meet streams that
    // can offer nothing.
    write_criteria({pick(50, 80), pick(50, 80), pick(50, 80), pick(-1, 6), pick(0, 6), pick(0, 6)});
    for (int step = 0; step < 8; ++step) {
      // 0 and 1 make a round, 2 expires, 3 withdraws, 4 accepts and 5 declines. A round is thus
      // twice as likely as any other action.
      const int action = pick(0, 5);
      if (action <= 1) {
        const RunResult round = offers({"round"});
        ASSERT_EQ(round.exit_status, 0) << round.err;
        EXPECT_NE(
            round.out.find("Self-check: nobody is passed over, and no stream holds more than its seats."),
            std::string::npos)
            << round.out;
        ++rounds;
      } else if (action == 2) {
        // Expiry and withdrawal can come before any round has been made, so their exit status is
        // left open; the `status` call at the end of the step checks the files.
        offers({"expire"});
      } else if (action == 3) {
        offers({"withdraw"});
      } else {
        // Some of these rolls have no open offer: then nothing of the command is recorded.
        const std::string before = file("offers");
        // The two rolls are drawn separately and can be equal, which is refused as a roll given
        // twice. In a folder with one applicant that happens every time.
        const RunResult answered = offers({action == 4 ? "accept" : "decline", std::to_string(pick(1, count)),
                                           std::to_string(pick(1, count))});
        if (answered.exit_status != 0) {
          EXPECT_EQ(file("offers"), before) << answered.err;
        }
      }
      // Must succeed after every action, even before the first round.
      ASSERT_EQ(offers({"status"}).exit_status, 0);
    }
  }
  // Guards against a run that proves little because hardly a round was made. With 12 folders, 8
  // steps and a chance of one in three, about 32 are expected.
  EXPECT_GT(rounds, 20);
}

// A damaged offers file, or a register replaced since the rounds, is named, and nothing is written.
TEST_F(OffersProgram, DamagedOffersAndAReplacedRegisterStopTheRound) {
  import_rows(tied_rows);
  write_criteria(three_science_seats);
  ASSERT_EQ(offers({"round"}).exit_status, 0);
  const std::string offers_bytes = file("offers");
  // One missing byte is enough, since the size no longer fits what the head of the file says.
  write("offers", offers_bytes.substr(0, offers_bytes.size() - 1));
  const RunResult damaged = offers({"round"});
  EXPECT_EQ(damaged.exit_status, 1);
  EXPECT_EQ(damaged.err,
            "admission-offers: offers is damaged (its size does not match its head); nothing was changed\n");
  // The damaged file must stay as it was found, neither repaired nor replaced by a new round.
  EXPECT_EQ(file("offers"), offers_bytes.substr(0, offers_bytes.size() - 1));
  // Puts the good file back, so that the next refusal can come only from the register.
  write("offers", offers_bytes);
  // --new replaces the four applicants with one, so the entries of round 1 no longer match the
  // register.
  ASSERT_EQ(
      run_built("admission-import", std::string(csv_header) + "Zed,9,90,90,90,90,90,arts\n", {"--new", "-"})
          .exit_status,
      0);
  const RunResult replaced = offers({"round"});
  EXPECT_EQ(replaced.exit_status, 1);
  EXPECT_EQ(replaced.err,
            "admission-offers: the register holds 1 applicant, fewer than the 4 of round 1: applicants were "
            "removed "
            "since; withdraw the rounds (admission-offers withdraw) to start again over the new register\n");
  EXPECT_EQ(file("offers"), offers_bytes);
  // Withdrawing has to work although the register no longer fits the round, because the error
  // message gives it as the way out. It was the only round, so the next one starts afresh over Zed
  // alone.
  ASSERT_EQ(offers({"withdraw"}).exit_status, 0);
  EXPECT_EQ(offers({"round"}).exit_status, 0);
  EXPECT_EQ(now_line(9), "Now: offered Arts (open)");
}

TEST_F(OffersProgram, WorksOnAFolderTheDialogueMade) {
  // Each applicant is typed as name, roll, five marks and stream, with 1 for Science; then y asks
  // for another and n ends the entry.
  const RunResult typed =
      run("2\n1\nAsha Rao\n101\n70 80 90 60 75\n1\ny\nRavi Kumar\n102\n55 60 58 62 50\n1\ny\n"
          "Meena\n103\n81 77 90 68 72\n1\nn\n8\n0\n");
  ASSERT_EQ(typed.exit_status, 0);
  // The register exists but no criteria do. The round must stop and say where to set them, instead
  // of working with requirements of 0.
  EXPECT_EQ(offers({"round"}).err,
            "admission-offers: there are no admission criteria in this folder: set each "
            "stream's requirement and seats first (admission, menu choice 1)\n");
  write_criteria({50, 50, 50, 1, 1, 1});
  ASSERT_EQ(offers({"round"}).exit_status, 0);
  // Meena 77%, Asha 75%, Ravi 57%: the one seat goes to Meena.
  EXPECT_EQ(now_line(103), "Now: offered Science (open)");
  // Positions count from the first applicant without a seat, so second in merit is first in the
  // queue.
  EXPECT_EQ(now_line(101), "Now: no offer; waiting for Science: position 1");
  EXPECT_EQ(now_line(102), "Now: no offer; waiting for Science: position 2");
}

// A round killed at any moment leaves the offers file of the round before or of the new one, whole.
TEST_F(OffersProgram, AKilledRoundLeavesARoundWhole) {
  // Written straight into the register file, without admission-import. The size makes a round last
  // long enough for some of the kills to land while it is working.
  write("student", bytes_of(bench::make_table(bench::Distribution::Uniform, 300'000, 11)));
  write_criteria({40, 55, 30, 60'000, 60'000, 60'000});
  RunOptions options;
  options.arguments = {"round"};
  options.timeout_seconds = 60;
  ASSERT_EQ(run_with(built_program("admission-offers"), options).exit_status, 0);
  // Every kill starts from this state of one finished round, and the file left behind is compared
  // with these bytes.
  const std::string first = file("offers");
  int old_left = 0;
  int new_left = 0;
  // From killing at once to a quarter of a second later, to hit different stages of the round. On
  // a fast machine the longer waits may find it finished.
  for (const int microseconds : {0, 2'000, 10'000, 30'000, 60'000, 120'000, 250'000}) {
    {
      RunningProgram program(built_program("admission-offers"), folder_.path(), {"round"});
      std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
      program.kill_now();
    }
    const RunResult status = offers({"status"});
    ASSERT_EQ(status.exit_status, 0) << status.err;
    const std::string now = file("offers");
    // Identical bytes mean the kill came before the new round took the place of the old. Anything
    // else must be a complete round 2 that `status` can read.
    if (now == first) {
      ++old_left;
    } else {
      ++new_left;
      EXPECT_NE(status.out.find("Round 2 of"), std::string::npos) << status.out;
      // Goes back to round 1, so that the next kill again interrupts the making of round 2 and can
      // be compared with `first`.
      EXPECT_EQ(offers({"withdraw"}).exit_status, 0);
      EXPECT_EQ(file("offers").size(), first.size());
    }
  }
  // How the kills divide depends on the speed of the machine, so the counts are printed and not
  // tested.
  std::cout << "kills that left the round before: " << old_left << ", the new round: " << new_left << "\n";
}

// admission-import's optional columns rank the further streams, in offer_choices and never in the
// register; a bad cell refuses the whole file, and a new register starts the choices afresh.
TEST_F(OffersProgram, ImportedColumnsRankTheFurtherStreams) {
  // third_stream stands before second_stream on purpose: the columns must be found by name, not by
  // position. Gita's "commerce,arts" therefore means Arts second and Commerce third.
  const std::string header =
      "name,roll,eng,math,science,sst,language,preferred_stream,third_stream,second_stream\n";
  // Hari leaves both cells blank, so choices are stored for two of the three applicants.
  ASSERT_EQ(run_built("admission-import",
                      header + "Ela,10,90,90,90,90,90,commerce,,science\n"
                               "Gita,12,70,70,70,70,70,science,commerce,arts\n"
                               "Hari,13,60,60,60,60,60,science,,\n",
                      {"-"})
                .out,
            "admission-import: imported 3 applicants (Science 2, Commerce 1, Arts 0) into student\n"
            "admission-import: stored the second and third streams of 2 applicants for admission-offers in "
            "offer_choices\n");
  const std::string register_bytes = file("student");
  EXPECT_EQ(register_bytes.size(), 3 * sizeof(StudentRecord));
  EXPECT_EQ(file("offer_choices").size(), 2 * sizeof(offers::ChoiceRecord));
  // Commerce has no seat, so Ela (90%) goes to her second stream and takes the only Science seat.
  // Gita (70%) then gets Arts and waits first for Science.
  write_criteria({50, 50, 50, 1, 0, 1});
  ASSERT_EQ(offers({"round"}).exit_status, 0);
  const RunResult gita = offers({"status", "12"});
  EXPECT_NE(gita.out.find("Choices: 1 Science, 2 Arts, 3 Commerce\n"), std::string::npos) << gita.out;
  EXPECT_NE(gita.out.find("Now: offered Arts (open); waiting for Science: position 1\n"), std::string::npos);
  EXPECT_EQ(now_line(10), "Now: offered Science (open)");
  // Each row has a different error: Ira ranks Arts again after preferring it, and Jai names an
  // unknown stream. Both must be reported in one run, with the header counted as the first row.
  const RunResult bad =
      run_built("admission-import",
                header + "Ira,20,95,95,95,95,95,arts,arts,\nJai,21,95,95,95,95,95,arts,,musik\n", {"-"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.err,
            "admission-import: standard input:2: third_stream: Arts is ranked already in this row\n"
            "admission-import: standard input:3: second_stream: \"musik\" is not science, commerce, arts, 1, "
            "2 or 3 "
            "(or blank)\n"
            "admission-import: 2 errors in standard input; nothing was imported\n");
  // Neither row may reach the register or the choices, whose sizes and bytes stay those of the
  // first import.
  EXPECT_EQ(file("student"), register_bytes);
  EXPECT_EQ(file("offer_choices").size(), 2 * sizeof(offers::ChoiceRecord));
  // This header has no further stream columns, yet the old choices must go, or they could be
  // applied to a new applicant with the same roll.
  ASSERT_EQ(run_built("admission-import", std::string(csv_header) + "Kiran,30,50,50,50,50,50,arts\n",
                      {"--new", "-"})
                .exit_status,
            0);
  EXPECT_EQ(file("offer_choices"), "");
}

// The lists of the rounds in every format, and the merit list's offer column, on a folder that
// has been allotted by menu choice 3 as well.
TEST_F(OffersProgram, ReportListsTheOffersAndTheWaitingList) {
  std::vector<std::string> rows = tied_rows;
  // Markup in the name tests the escaping in HTML. With 85% Eve is also first in merit, so she
  // appears at the head of the lists below.
  rows.emplace_back("<b>Eve</b>,5,85,85,85,85,85,science");
  import_rows(rows);
  write_criteria(three_science_seats);
  // Checks that a report succeeds with nothing on standard error, then returns its text. It uses
  // EXPECT because ASSERT cannot be used where a value is returned.
  const auto report = [this](std::vector<std::string> arguments) {
    const RunResult result = run_built("admission-report", "", std::move(arguments));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  };
  EXPECT_EQ(
      report({"offers", "science", "--format", "text"}),
      "No round has been made yet: admission-offers round makes the first.\nOffers: Science is empty\n");
  ASSERT_EQ(run("3\n8\n0\n").exit_status, 0);
  ASSERT_EQ(offers({"round"}).exit_status, 0);
  // Eve now has an open offer, Dev a seat, and Bina has declined. Her seat stays free until
  // another round, so Asha and Chitra still wait: 3 seats - 1 accepted - 1 open = 1 free.
  ASSERT_EQ(offers({"accept", "4"}).exit_status, 0);
  ASSERT_EQ(offers({"decline", "2"}).exit_status, 0);
  EXPECT_EQ(
      report({"offers", "science", "--format", "csv", "--raw"}),
      "rank,name,roll,percentage,state\r\n1,<b>Eve</b>,5,85,offered in round 1\r\n2,Dev,4,81,accepted\r\n"
      "3,Bina,2,80,declined\r\n");
  // Rank is the place in the whole merit order of the stream and goes on from the offers list,
  // while the position counts only those waiting. Asha is thus rank 4 but position 1.
  EXPECT_EQ(report({"waiting", "science", "--format", "csv"}),
            "rank,name,roll,percentage,state\r\n4,Asha,1,80,waiting: position 1\r\n"
            "5,Chitra,3,80,waiting: position 2\r\n");
  EXPECT_EQ(
      without_dates(report({"waiting", "science", "--format", "text"})),
      "Round 1, made DATE: 3 seats, 1 accepted, 1 offer open, 2 waiting, 1 free.\n"
      "Ranked in the merit order of every stream: percentage, highest first; then the total of the five "
      "marks, highest first; then register order.\n"
      "Waiting list: Science (2 applicants)\n"
      "Rank  Name    Roll  Pct  State\n"
      "   4  Asha       1   80  waiting: position 1\n"
      "   5  Chitra     3   80  waiting: position 2\n");
  const std::string merit = report({"merit", "science", "--format", "csv"});
  EXPECT_EQ(merit.substr(0, merit.find('\r')),
            "rank,name,roll,eng,math,science,sst,language,percentage,preferred_stream,allotted_stream,offer");
  // The rows are matched from the comma after the rank, so the rank itself is not tested here.
  for (const char* row : {",Dev,4,81,81,81,81,81,81,Science,Science,accepted\r\n",
                          ",Bina,2,80,80,80,80,82,80,Science,Science,declined\r\n",
                          ",Chitra,3,80,80,80,80,80,80,Science,Science,waiting: position 2\r\n"}) {
    EXPECT_NE(merit.find(row), std::string::npos) << row << " in\n" << merit;
  }
  const std::string page = report({"offers", "science", "--format", "html"});
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"w\">&lt;b&gt;Eve&lt;/b&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("@page"), std::string::npos);
  // Searching backwards from index 0 can match only at the very start, so this asks whether the
  // text begins with the XML declaration.
  EXPECT_EQ(report({"waiting", "science", "--format", "svg"}).rfind("<?xml", 0), 0U);
  const std::string letters = report({"letters", "science", "--format", "html"});
  EXPECT_EQ(occurrences(letters, "<section class=\"letter\">"), 2U);  // Eve's open offer, Dev's seat
  EXPECT_NE(letters.find("Dear &lt;b&gt;Eve&lt;/b&gt;,"), std::string::npos);
  // Having declined, Bina gets no letter.
  EXPECT_EQ(letters.find("Bina"), std::string::npos);
  EXPECT_NE(letters.find(".letter + .letter { break-before: page; }"), std::string::npos);
  // Letters asked for without the HTML format are refused with exit status 2. The call goes past
  // `report`, which expects success.
  const RunResult text_letters = run_built("admission-report", "", {"letters", "science"});
  EXPECT_EQ(text_letters.exit_status, 2);
}

// Every applicant ranks three streams, so that the choices file is as large as it gets.
TEST_F(OffersProgram, ARoundTakesAtMost64BytesAnApplicant) {
  if (built_with_address_sanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory is counted too";
  // Makes a register of `count` applicants, runs round 1 over it and returns the highest memory
  // use of that program in KiB.
  const auto peak_kib = [this](std::size_t count) {
    {
      // Gone before the program starts: a child's peak counts what this process held when it forked.
      std::vector<StudentRecord> records;
      std::string choices;
      records.reserve(count);
      for (std::size_t k = 0; k < count; ++k) {
        const auto roll = static_cast<std::int32_t>(k);
        // The marks run through 0 to 100 again and again, so about half the applicants reach the
        // 50% requirement.
        records.push_back(
            make_student("S", roll, marks_for(static_cast<std::int32_t>(k % 101)), roll % 3 + 1));
        // Together with the preferred stream this ranks all three without a repeat: roll 4 prefers
        // 2, then takes 3 and 1.
        const offers::ChoiceRecord further{roll, (roll + 1) % 3 + 1, (roll + 2) % 3 + 1};
        // Appended as raw bytes in roll order, so the file has the layout of the record itself.
        choices.append(reinterpret_cast<const char*>(&further), sizeof further);
      }
      write("student", bytes_of(records));
      write("offer_choices", choices);
    }
    // A tenth of the applicants for each stream gives seats to about three in ten, while five in
    // ten are eligible. Both the offers and the waiting lists are therefore long.
    const auto seats = static_cast<std::int32_t>(count / 10);
    write_criteria({50, 50, 50, seats, seats, seats});
    // Without this the second measurement would be a round 2 built on the offers of the smaller
    // register.
    std::filesystem::remove(folder_.path() / "offers");
    RunOptions options;
    options.arguments = {"round"};
    options.timeout_seconds = 60;
    const RunResult result = run_with(built_program("admission-offers"), options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("Self-check: nobody is passed over"), std::string::npos) << result.out;
    // The file holds one entry for every applicant, eligible or not, after the head and the single
    // round.
    EXPECT_EQ(file("offers").size(),
              offers::offers_head_size + sizeof(offers::RoundInfo) + count * sizeof(offers::OfferEntry));
    return result.peak_memory_kib;
  };
  // The small run measures what the program takes whatever the register size. Subtracting it
  // leaves the memory that grows with the applicants.
  const long small = peak_kib(1000);
  const long large = peak_kib(1'000'000);
  // The peaks are in KiB and the registers differ by 999,000 applicants, so the limit of 64 bytes
  // allows a growth of about 62,437 KiB.
  const double bytes_each = static_cast<double>(large - small) * 1024 / (1'000'000 - 1000);
  EXPECT_LE(bytes_each, 64.0) << large << " KiB for a million, " << small << " KiB for a thousand";
  std::cout << "a round takes " << bytes_each << " bytes an applicant\n";
}

}  // namespace
}  // namespace admission::testing
