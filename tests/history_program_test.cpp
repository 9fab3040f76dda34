// The history as the programs leave it: the entry of each action, the chain that --verify checks
// against every kind of edit, writers at once and killed, a history that cannot be written, and
// admission-report history.
#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "history/entry.h"
#include "program_test.h"
#include "robustness_support.h"

namespace admission::testing {
namespace {

// Splits at line feeds only, so a carriage return stays at the end of its line. A last piece
// without a line end still counts as a line, and a closing line end adds no empty one; the tests
// on torn histories depend on the first of these.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An entry with what changes from run to run left out: the time, the user and the process id
// become the program's name alone, and the hash (which --verify checks) goes.
std::string plain(const std::string& line) {
  // Matches the time, the user, the program and the process id, and keeps only the program.
  // "2026-06-01T09:30:00Z someone admission 1 applicant-registered roll=1" becomes "admission
  // applicant-registered roll=1".
  static const std::regex head(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \S+ (\S+) \d+ )");
  // The values of first= and since= are times too, but they stand among the entry's own values,
  // where the pattern for the head does not reach.
  static const std::regex times(R"( (first|since)=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  // Anchored at the end and exactly 64 digits long, so the sha256= value inside an import entry
  // stays and is compared.
  static const std::regex hash(R"( [0-9a-f]{64}$)");
  std::string text = std::regex_replace(line, head, "$1 ");
  text = std::regex_replace(text, times, " $1=T");
  return std::regex_replace(text, hash, "");
}

// Works out the hash here with Nettle, so that the sha256= value in an import entry is checked
// against the bytes the test wrote and not against another program's output.
std::string sha256_of(const std::string& bytes) {
  sha256_ctx context{};
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  // The digits are copied by their size, so nothing depends on a closing null character.
  const auto digits = history::hex_of(digest);
  return {digits.data(), digits.size()};
}

// The programs run as separate processes on one test folder, and the tests judge them by the
// history file left there, by their output and by their exit status.
class History : public ProgramTest {
 protected:
  // Reads the file anew at each call, so it shows the history as it stands at that moment. A torn
  // last line is returned as an entry as well.
  std::vector<std::string> plain_entries() const {
    std::vector<std::string> entries;
    for (const std::string& line : lines_of(file("history"))) entries.push_back(plain(line));
    return entries;
  }
  // Checks the chain through the real report program; the extra arguments, such as --last and a
  // hash, follow --verify.
  RunResult verify(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"history", "--verify"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run_built("admission-report", "", arguments);
  }
  // The two password lines must agree or the setup refuses. In a fresh folder this leaves two
  // entries, administrator-changed and criteria-file-created, so what a later program records
  // begins at the third. A failed assertion here leaves only this helper, not the test that called
  // it.
  void set_up_admin() { ASSERT_EQ(run_built("admission-setup", "admin\ns3cret\ns3cret\n").exit_status, 0); }
};

// The answers of one whole dialogue: two refused logins, an accepted one with new criteria, three
// applicants, the allotment and two merit lists. The six criteria are typed alternately for the
// two sets: 60 40 50 60 40 30 is recorded as 60,50,40/40,60,30. Meena's last answer, 9, is no
// valid preference, which brings out the warning and the no_stream count.
const std::string session =
    "1\n"
    "1\nadmin\nwrong\n"
    "1\nadmin\nwr0ng\n"
    "1\nadmin\ns3cret\n60 40 50 60 40 30\n"
    "2\n1\nAsha Rao\n101 70 80 90 60 75 1\ny\nRavi Kumar\n102 55 60 58 62 50 1\ny\nMeena\n103 80 80 80 80 80 "
    "9\nn\n"
    "3\n"
    "7\n1\nn\n"
    "7\n2\n"
    "8\n0\n";

TEST_F(History, EachActionLeavesItsEntry) {
  set_up_admin();
  // A folder stands where the commerce merit list would be written, so the second list of the
  // session fails and leaves a failure entry instead of a merit-list one.
  std::filesystem::create_directory(folder_ / "sellcom");
  RunResult dialogue = run_input(session);
  EXPECT_EQ(dialogue.exit_status, 0);
  EXPECT_EQ(dialogue.err,
            "admission: preference code 9 is not 1, 2 or 3: no stream will be allotted\n"
            "admission: cannot write sellcom: Is a directory\n");
  // Kept in a variable because the expected import entry holds the hash of exactly these bytes,
  // carriage returns included.
  const std::string csv =
      "name,roll,eng,math,science,sst,language,preferred_stream\r\n"
      "Ann,201,50,50,50,50,50,science\r\nBen,202,50,50,50,50,50,commerce\r\nCid,203,50,50,50,50,50,arts\r\n";
  write("applicants.csv", csv);
  EXPECT_EQ(run_built("admission-import", "", {"applicants.csv"}).exit_status, 0);
  // By now the register holds these rolls, hence the option. A dry run stores nothing, and the
  // expected list has no entry for it.
  EXPECT_EQ(run_built("admission-import", "", {"--dry-run", "--allow-duplicate-rolls", "applicants.csv"})
                .exit_status,
            0);
  EXPECT_EQ(run_built("admission-import", "", {"missing.csv"}).exit_status, 1);
  EXPECT_EQ(run_built("admission-setup", "boss\nn3w\nn3w\n").exit_status, 0);
  EXPECT_EQ(run_built("admission-setup", "boss\nn3w\nother\n").exit_status, 1);  // refused: nothing
  // admission-offers: Ravi (57%) ranks commerce after science, and the round offers him commerce with
  // Ben; Asha gets science and Cid arts; Meena asked for no stream and Ann falls short of science.
  const struct {
    // Each step gets 202 on standard input, but only "decline -" takes its roll from there. The
    // order matters: the accept after the withdrawal finds no round and fails, which is recorded,
    // while status and the unknown command leave no entry.
    std::vector<std::string> arguments;
    int status;
  } offers_steps[] = {
      {{"choices", "102", "commerce"}, 0},
      {{"round"}, 0},
      {{"accept", "101"}, 0},
      {{"decline", "-"}, 0},
      {{"expire"}, 0},
      {{"withdraw"}, 0},
      {{"accept", "101"}, 1},
      {{"status"}, 0},
      {{"bogus"}, 2},
  };
  for (const auto& step : offers_steps) {
    const RunResult result = run_built("admission-offers", "202\n", step.arguments);
    EXPECT_EQ(result.exit_status, step.status) << step.arguments[0] << ": " << result.err;
  }

  // The counts can be checked by hand. The allotment's one granted, one rejected and one without a
  // stream make its 3 applicants. The three imported ones bring the round to 6, with 1 + 2 + 1 = 4
  // offers, so 39, 58 and 29 seats stay free of 40, 60 and 30. One acceptance, one refusal and two
  // expiries are the 4 responses the withdrawal counts.
  const std::vector<std::string> expected = {
      "admission-setup administrator-changed after=admin",
      "admission-setup criteria-file-created file=criteria",
      "admission login-refused user=admin count=2 first=T",
      "admission login-accepted user=admin",
      "admission criteria-entered before=0,0,0/0,0,0 after=60,50,40/40,60,30 stored=yes",
      "admission register-started-anew file=student applicants_before=0",
      "admission applicant-registered roll=101 name=\"Asha Rao\" stream=science",
      "admission applicant-registered roll=102 name=\"Ravi Kumar\" stream=science",
      "admission applicant-registered roll=103 name=Meena stream=9",
      "admission allotment applicants=3 criteria=60,50,40/40,60,30 science_granted=1 science_rejected=1 "
      "commerce_granted=0 commerce_rejected=0 arts_granted=0 arts_rejected=0 no_stream=1 criteria_changed=no",
      "admission merit-list stream=science file=sell_sc count=1",
      "admission failure told=\"cannot write sellcom: Is a directory\"",
      "admission-import import file=applicants.csv rows=3 science=1 commerce=1 arts=1 sha256=" +
          sha256_of(csv) + " new_register=no",
      "admission-import failure told=\"cannot read missing.csv: No such file or directory\"",
      // The second setup finds the criteria file there and creates none.
      "admission-setup administrator-changed before=admin after=boss",
      "admission-offers offers-choices roll=102 registered=science further=commerce",
      "admission-offers offers-round round=1 applicants=6 science_seats=40 science_confirmed=0 "
      "science_offered=1 science_waiting=0 science_free=39 commerce_seats=60 commerce_confirmed=0 "
      "commerce_offered=2 commerce_waiting=0 commerce_free=58 arts_seats=30 arts_confirmed=0 arts_offered=1 "
      "arts_waiting=0 arts_free=29 passed_over=0 streams_over_seats=0",
      "admission-offers offers-accepted round=1 count=1 rolls=101",
      "admission-offers offers-declined round=1 count=1 rolls=202",
      "admission-offers offers-expired round=1 count=2",
      "admission-offers offers-round-withdrawn round=1 offers=4 responses=4",
      "admission-offers failure told=\"no round has been made yet: there is no offer to answer\"",
  };
  // Compares the whole list, so an entry too many, such as one for the refused setup or the dry
  // run, fails the test just as a lacking one does.
  EXPECT_EQ(plain_entries(), expected);
  const std::string history = file("history");
  // Neither the right password nor a mistyped one, which may be close to the right one, may reach
  // the history.
  EXPECT_EQ(history.find("s3cret"), std::string::npos);
  EXPECT_EQ(history.find("wr0ng"), std::string::npos);
  // Four different programs have appended by now, so this also shows that they continue one
  // another's chain.
  EXPECT_EQ(verify().exit_status, 0) << verify().err;
}

TEST_F(History, EveryKindOfEditIsNamedByVerify) {
  set_up_admin();
  ASSERT_EQ(run_input(session).exit_status, 0);
  const std::string good = file("history");
  const std::vector<std::string> lines = lines_of(good);
  ASSERT_GE(lines.size(), 8u);
  // Ends each part with a line end, as whole entries have, so that a case differs from the good
  // history only by its edit.
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part + "\n";
    return text;
  };
  RunResult intact = verify();
  EXPECT_EQ(intact.exit_status, 0) << intact.err;
  // An entry ends in its hash of 64 hexadecimal digits. This one is what a careful keeper would
  // note elsewhere, and it is used below to find a cut that the chain alone cannot show.
  const std::string last_hash = lines.back().substr(lines.back().size() - 64);
  EXPECT_NE(intact.out.find(std::to_string(lines.size()) + " entries"), std::string::npos) << intact.out;
  EXPECT_NE(intact.out.find(last_hash), std::string::npos);

  // The name of the edit for failure messages, the edited file, and the message expected after the
  // "admission-report: history: " prefix.
  struct Case {
    const char* edit;
    std::string history;
    std::string named;
  };
  std::vector<std::string> changed = lines;
  changed[4][changed[4].find("Asha") + 1] = 'z';
  std::vector<std::string> dropped = lines;
  // Index 4 is entry 5. The former sixth entry moves up into its place, but its hash was made over
  // the entry now gone, so the break shows at entry 5.
  dropped.erase(dropped.begin() + 4);
  std::vector<std::string> swapped = lines;
  // Both swapped entries are out of place, yet only the first break, at entry 5, is expected in
  // the output.
  std::swap(swapped[4], swapped[5]);
  const std::string not_follow =
      " does not follow: its hash is not that of the entry before it and its own text\n";
  // Dropping the first entry is noticed because the chain has a set beginning that the second
  // entry does not follow. Cutting 10 bytes off the file takes the line end and 9 digits of the
  // hash, hence the size less 9. Cutting 70 characters off the fourth line takes the hash, the
  // space before it and "admin", and leaves a complete line ending in "user=".
  const Case cases[] = {
      {"a byte changed", joined(changed), "entry 5" + not_follow},
      {"an entry dropped", joined(dropped), "entry 5" + not_follow},
      {"two swapped", joined(swapped), "entry 5" + not_follow},
      {"the first dropped", joined({lines.begin() + 1, lines.end()}), "entry 1" + not_follow},
      {"the tail cut in an entry", good.substr(0, good.size() - 10),
       "entry " + std::to_string(lines.size()) + " does not follow: it is cut short (" +
           std::to_string(lines.back().size() - 9) +
           " bytes without a line end), as a killed writer leaves it\n"},
      {"a hash taken off",
       joined({lines.begin(), lines.begin() + 3}) + lines[3].substr(0, lines[3].size() - 70) + "\n",
       "entry 4 does not follow: it does not end in its hash\n"},
  };
  for (const Case& c : cases) {
    write("history", c.history);
    RunResult result = verify();
    EXPECT_EQ(result.exit_status, 1) << c.edit;
    // Compares the whole error text, so a second complaint about later entries would fail too.
    EXPECT_EQ(result.err, "admission-report: history: " + c.named) << c.edit;
    EXPECT_EQ(result.out, "") << c.edit;
  }
  // Whole entries cut off the end leave a chain that holds; the last hash kept elsewhere finds them.
  write("history", joined({lines.begin(), lines.end() - 2}));
  EXPECT_EQ(verify().exit_status, 0);
  RunResult cut = verify({"--last", last_hash});
  EXPECT_EQ(cut.exit_status, 1);
  EXPECT_EQ(cut.err, "admission-report: history: no entry has the hash " + last_hash +
                         ": entries have been cut off its end\n");
  write("history", good);
  EXPECT_EQ(verify({"--last", last_hash}).exit_status, 0);
}

// Criteria written into the file while a long pass runs decide the rest of it; the entry of the
// pass says so and gives both.
TEST_F(History, AnAllotmentTellsWhetherTheCriteriaChangedDuringIt) {
  // The first applicants fall short of both requirements, and their screens go out first; the rest
  // reach both, so that the pass says no more.
  constexpr std::size_t short_of_both = 3000;
  // Two million records make the pass last long enough for the criteria to be changed while it
  // runs.
  std::vector<StudentRecord> students(2'000'000);
  for (std::size_t k = 0; k < students.size(); ++k) {
    StudentRecord& record = students[k];
    record.roll = static_cast<std::int32_t>(k);
    // 40 falls short of the first requirement whether it is 50 or 60, and 65 reaches it either
    // way. The counts of granted and rejected are therefore the same wherever in the pass the
    // change lands.
    const std::int32_t mark = k < short_of_both ? 40 : 65;
    record.eng = record.math = record.science = record.sst = record.language = mark;
    record.preference = 1;
  }
  write("student", bytes_of(students));
  write_criteria(CriteriaRecord{50, 40, 30, 10, 10, 10});
  RunningProgram program(built_program(), folder_.path());
  // The answers that end the program are sent at once, so it finishes by itself after the pass.
  program.send("1\n3\n8\n0\n");
  // The rejection screens show that the pass has begun and has read its first criteria; a change
  // made earlier would simply be the starting criteria.
  ASSERT_TRUE(program.wait_for("Application Rejected", 100, 30));
  {
    // Written in place, as another copy's criteria entry writes it.
    std::FILE* criteria = std::fopen((folder_ / "criteria").c_str(), "r+b");
    // This mode opens the existing file without emptying it; opening with "w" would let the
    // running pass meet an empty file.
    ASSERT_NE(criteria, nullptr);
    const std::string stricter = bytes_of(CriteriaRecord{60, 40, 30, 10, 10, 10});
    std::fwrite(stricter.data(), 1, stricter.size(), criteria);
    // Closing flushes the buffered bytes, so the new criteria are in the file before the test goes
    // on to wait.
    std::fclose(criteria);
  }
  ASSERT_TRUE(program.wait_for("T H A N K", 1, 60));
  ASSERT_TRUE(program.wait_exit(10).has_value());
  const std::string entry = plain_entries().back();
  // On a fast machine the pass may be over before the write. That says nothing about the program,
  // so the test is skipped and not failed.
  if (entry.find("criteria_changed=no") != std::string::npos)
    GTEST_SKIP() << "the pass ended before the change";
  // The search from position 0 tests how the entry begins. The criteria named first are those the
  // pass started with: 3000 applicants fall short and 2,000,000 - 3000 = 1,997,000 do not.
  EXPECT_EQ(
      entry.rfind("admission allotment applicants=2000000 criteria=50,40,30/10,10,10 science_granted=1997000 "
                  "science_rejected=3000 ",
                  0),
      0u)
      << entry;
  EXPECT_NE(entry.find(" criteria_changed=yes criteria_at_end=60,40,30/10,10,10"), std::string::npos)
      << entry;
}

TEST_F(History, ATornLastEntryIsCutByTheNextWriterWithAnEntryThatSaysSo) {
  set_up_admin();
  const std::string whole = file("history");
  // Adds a beginning of an entry without hash or line end, as a writer killed halfway leaves it.
  // It is 72 bytes long, the number expected in the torn-entry-cut entry below.
  write("history", whole + "2026-06-01T09:30:00Z someone admission 1 applicant-registered roll=1 nam");
  EXPECT_EQ(verify().exit_status, 1);
  ASSERT_EQ(run_input("1\n2\n1\nAsha\n101 70 80 90 60 75 1\nn\n8\n0\n").exit_status, 0);
  const std::string after = file("history");
  // The cut must stop at the last whole entry: everything before the fragment stays byte for byte.
  ASSERT_EQ(after.substr(0, whole.size()), whole);
  EXPECT_EQ(plain_entries(), (std::vector<std::string>{
                                 "admission-setup administrator-changed after=admin",
                                 "admission-setup criteria-file-created file=criteria",
                                 "admission torn-entry-cut bytes=72",
                                 "admission register-started-anew file=student applicants_before=0",
                                 "admission applicant-registered roll=101 name=Asha stream=science",
                             }));
  EXPECT_EQ(verify().exit_status, 0) << verify().err;
}

TEST_F(History, AHostileNameStaysOneEntryAndReadsBackAsTyped) {
  set_up_admin();
  // A user name typed at the login, and a registered name, each made to look like the end of an
  // entry and the start of another, with a clear-screen sequence and a byte that is not UTF-8.
  const std::string word = "x\"hash=0\\\"\x1b[2J\xff";
  // Exactly 19 characters with the carriage return and the escape, so the comparison with its
  // first 19 characters below is with the whole name.
  const std::string name = "\" hash=0 action=x\r\x1b";
  RunResult result = run("1\n" + word + "\nwrong\n2\n1\n" + name + "\n101 70 80 90 60 75 1\nn\n8\n0\n");
  ASSERT_EQ(result.exit_status, 0);
  const std::vector<std::string> lines = lines_of(file("history"));
  // Two entries of the setup, the refusal, the new register and the applicant: the made-up text
  // has added none.
  ASSERT_EQ(lines.size(), 5u) << file("history");
  std::vector<std::pair<std::string, std::string>> fields;
  std::string_view text;
  std::string_view hash;
  history::Head head;
  std::size_t values_at = 0;
  ASSERT_TRUE(history::split_line(lines[4], text, hash));
  ASSERT_TRUE(history::parse_entry(text, head, fields, values_at));
  EXPECT_EQ(head.action, "applicant-registered");
  // The roll is the first value and the name the second. Reading it back unchanged shows that the
  // quoting loses nothing and that the quote inside does not end the value early.
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"name", name.substr(0, 19)}));
  // The refusal's run ends with the registration that follows it.
  ASSERT_TRUE(history::split_line(lines[2], text, hash));
  ASSERT_TRUE(history::parse_entry(text, head, fields, values_at));
  EXPECT_EQ(head.action, "login-refused");
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"user", word}));
  // A raw escape character would let a stored name steer the terminal of whoever prints the file.
  for (const std::string& line : lines) EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  RunResult shown = run_built("admission-report", "", {"history", "--format", "text"});
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(lines_of(shown.out).size(), 5u);
  RunResult page = run_built("admission-report", "", {"history", "--format", "html"});
  EXPECT_EQ(page.out.find("<\" hash"), std::string::npos);
  // In HTML the quote typed in the name must appear as an entity.
  EXPECT_NE(page.out.find("&quot; hash=0 action=x"), std::string::npos);
  EXPECT_EQ(verify().exit_status, 0);
}

TEST_F(History, ProgramsAppendingAtOnceLoseNoEntryAndKeepTheChain) {
  constexpr int applicants = 400;
  // The three dialogues take rolls from 1000, 2000 and 3000, 400 each, and the import takes 5000
  // to 5299, so the writers' rolls never meet.
  const auto script = [](char prefix, int first_roll) {
    return "1\n2\n" + registration_answers(numbered_applicants(prefix, applicants, first_roll), true) +
           "8\n0\n";
  };
  std::string csv = "name,roll,eng,math,science,sst,language,preferred_stream\r\n";
  for (int k = 0; k < 300; ++k)
    csv += "I" + std::to_string(k) + "," + std::to_string(5000 + k) + ",1,2,3,4,5,1\r\n";
  write("applicants.csv", csv);
  // Three dialogues and one import append to the same register and history at the same time.
  run_in_parallel(4, [&](std::size_t k) {
    if (k < 3) {
      EXPECT_EQ(run_input(script(static_cast<char>('A' + k), 1000 * static_cast<int>(k + 1))).exit_status, 0);
    } else {
      EXPECT_EQ(run_built("admission-import", "", {"--allow-duplicate-rolls", "applicants.csv"}).exit_status,
                0);
    }
  });
  RunResult checked = verify();
  EXPECT_EQ(checked.exit_status, 0) << checked.err;
  std::map<std::string, int> per_program;
  // Cutting at " roll=" gathers the applicants of the three dialogues under one key to be counted;
  // an entry without a roll keeps its whole text as key.
  for (const std::string& entry : plain_entries()) ++per_program[entry.substr(0, entry.find(" roll="))];
  EXPECT_EQ(per_program["admission applicant-registered"], 3 * applicants);
  EXPECT_EQ(
      per_program
          ["admission-import import file=applicants.csv rows=300 science=300 commerce=0 arts=0 sha256=" +
           sha256_of(csv) + " new_register=no"],
      1);
  // 3 * 400 + 300 = 1500 records: no writer has overwritten another's applicants.
  EXPECT_EQ(file("student").size(), (3 * applicants + 300) * sizeof(StudentRecord));
}

TEST_F(History, AKillAtAnyMomentLeavesWholeEntriesThatTheNextWriterContinues) {
  // Enough applicants that the later kills are likely to strike in the middle of the writing.
  const std::string script = "1\n2\n" + registration_answers(numbered_applicants('K', 20000)) + "3\n8\n0\n";
  // Sixteen rounds, from 0 to 60 ms in steps of 4, to strike at different moments: before the
  // first entry, between entries or within one.
  for (int delay = 0; delay <= 60; delay += 4) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
    std::filesystem::remove(folder_ / "history");
    std::filesystem::remove(folder_ / "student");
    {
      RunningProgram program(built_program(), folder_.path());
      // Sending this much input can block while the program is busy, so a thread does it and this
      // one keeps the time of the kill.
      std::thread feeder([&] { program.send(script); });
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      kill(program.pid(), SIGKILL);
      feeder.join();
      program.wait_exit(10);
    }
    const std::string left = file("history");
    const std::vector<std::string> lines = lines_of(left);
    // Every whole line is an entry, in the chain; the rolls it records were stored in that order.
    const std::size_t whole = left.empty() || left.back() == '\n' ? lines.size() : lines.size() - 1;
    const std::string student = file("student");
    std::size_t rolls = 0;
    for (std::size_t k = 0; k < whole; ++k) {
      const std::string entry = plain(lines[k]);
      if (entry.find("applicant-registered") == std::string::npos) continue;
      // An applicant's record is stored before the entry is written, so the history may lag behind
      // the register but must never be ahead of it.
      ASSERT_LT(rolls * sizeof(StudentRecord), student.size());
      StudentRecord record{};
      // Copied because the bytes in a string need not be aligned for a StudentRecord.
      std::memcpy(&record, student.data() + rolls * sizeof(StudentRecord), sizeof record);
      EXPECT_EQ(entry.substr(0, entry.find(" name=")),
                "admission applicant-registered roll=" + std::to_string(record.roll));
      ++rolls;
    }
    // The register holds no applicant the history lacks but those of the last batch, whose entries
    // are written right after them.
    EXPECT_LE(student.size() / sizeof(StudentRecord), rolls + 64);
    // The next writer cuts what a kill left of an entry, says so, and the chain holds.
    ASSERT_EQ(run_input("1\n2\n2\nLast\n99999 70 80 90 60 75 1\nn\n8\n0\n").exit_status, 0);
    RunResult checked = verify();
    EXPECT_EQ(checked.exit_status, 0) << checked.err;
    const std::vector<std::string> after = plain_entries();
    ASSERT_GE(after.size(), whole + 1);
    EXPECT_EQ(after.back(), "admission applicant-registered roll=99999 name=Last stream=science");
    // With a torn line, the whole entries keep indexes 0 to whole - 1, so the entry about the cut
    // comes next.
    if (whole < lines.size()) {
      EXPECT_EQ(after[whole].rfind("admission torn-entry-cut bytes=", 0), 0u);
    }
  }
}

// A refusal is on file once its screen has gone out: a program killed or interrupted while it
// waits after one has recorded it, though the run of refusals it began could have gone on.
TEST_F(History, ARefusedLoginIsRecordedBeforeTheProgramWaitsAgain) {
  set_up_admin();
  for (int signal_number : {SIGKILL, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    // Removes the setup's two entries and those of the earlier round, so that the refusal is the
    // only entry expected; admin.conf stays, so there is still a password to refuse against.
    std::filesystem::remove(folder_ / "history");
    RunningProgram program(built_program(), folder_.path());
    program.send("1\n1\nadmin\nwrong\n");
    // The second prompt for a choice comes after the refusal, and by then the entry must be in the
    // file. SIGKILL gives the program no chance to write it later.
    ASSERT_TRUE(program.wait_for("Enter your  choice : ", 2));
    kill(program.pid(), signal_number);
    ASSERT_TRUE(program.wait_exit(10).has_value());
    EXPECT_EQ(plain_entries(),
              std::vector<std::string>{"admission login-refused user=admin count=1 first=T"});
  }
}

TEST_F(History, AnUnwritableHistoryStopsNothingAndTheLossIsRecordedLater) {
  // A folder under the history's name cannot be opened for writing, while the register beside it
  // can.
  std::filesystem::create_directory(folder_ / "history");
  RunningProgram program(built_program(), folder_.path());
  program.send("1\n2\n1\nAsha\n101 70 80 90 60 75 1\n");
  // Waits until the first applicant is stored and the two entries, the new register and Asha, are
  // lost; only then may the obstacle go.
  ASSERT_TRUE(program.wait_for("Enter More Student ? (y/n)"));
  std::filesystem::remove(folder_ / "history");
  program.send("y\nRavi\n102 55 60 58 62 50 1\nn\n8\n0\n");
  ASSERT_TRUE(program.wait_exit(10).has_value());
  EXPECT_EQ(file("student").size(), 2 * sizeof(StudentRecord));
  const std::vector<std::string> entries = plain_entries();
  ASSERT_EQ(entries.size(), 2u) << file("history");
  // The loss is recorded ahead of the entry that first got through, which keeps the history in
  // order of events.
  EXPECT_EQ(entries[0], "admission entries-lost count=2 since=T reason=\"Is a directory\"");
  EXPECT_EQ(entries[1], "admission applicant-registered roll=102 name=Ravi stream=science");

  // A history that never can be written is told of once, however many entries go unrecorded.
  std::filesystem::remove(folder_ / "history");
  // The link points to a file that does not exist. Following it would create that file, which the
  // check for "elsewhere" below would show.
  std::filesystem::create_symlink("elsewhere", folder_ / "history");
  // The first two characters of the generated answers give way to "1" and a line end, so this run
  // starts the register anew. That is why the two earlier applicants are reported as kept in
  // student.~1~.
  RunResult result =
      run_input("1\n2\n1\n" + registration_answers(numbered_applicants('U', 3)).substr(2) + "3\n8\n0\n");
  EXPECT_EQ(result.exit_status, 0);
  // Five entries go unrecorded in this run, yet the exact text allows the history only one
  // message, naming the first of them.
  EXPECT_EQ(result.err,
            "admission: the earlier register (2 applicants) is kept as student.~1~\n"
            "admission: history is a symbolic link; not opened; register-started-anew went unrecorded, and "
            "so will what follows until it can be written\n"
            "admission: there is no criteria file, so every requirement is 0; choice 1 sets them (for this "
            "run only, until admission-setup makes the file that keeps them)\n");
  EXPECT_EQ(file("student").size(), 3 * sizeof(StudentRecord));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "elsewhere"));

  // That run ended before the history could be written again: its losses, kept beside the
  // history, are recorded by the next program that can write it (the new register, three
  // applicants and the pass: five entries), and the file that kept them goes.
  std::filesystem::remove(folder_ / "history");
  // The header has the roll before the name here, so the import goes by column names. "-" reads
  // standard input, which the entry names in quotes because of the space.
  ASSERT_EQ(run_built("admission-import",
                      "roll,name,eng,math,science,sst,language,preferred_stream\n"
                      "9,Zed,50,50,50,50,50,arts\n",
                      {"-"})
                .exit_status,
            0);
  const std::vector<std::string> next = plain_entries();
  ASSERT_EQ(next.size(), 2u) << file("history");
  EXPECT_EQ(next[0], "admission-import entries-lost count=5 since=T reason=\"is a symbolic link\"");
  EXPECT_EQ(next[1].rfind("admission-import import file=\"standard input\" rows=1 ", 0), 0u) << next[1];
  EXPECT_FALSE(std::filesystem::exists(folder_ / "history.lost"));
  EXPECT_EQ(verify().exit_status, 0);
}

TEST_F(History, ReportChoosesEntriesAndFollowsNewOnes) {
  set_up_admin();
  ASSERT_EQ(run_input(session).exit_status, 0);
  RunResult csv =
      run_built("admission-report", "", {"history", "--format", "csv", "--action", "login-refused"});
  const std::vector<std::string> rows = lines_of(csv.out);
  ASSERT_EQ(rows.size(), 2u) << csv.out;
  EXPECT_EQ(rows[0], "entry,time,user,program,pid,action,values,hash\r");
  // The number is the entry's place in the whole history, 3 after the two of the setup, and not
  // its place among the entries chosen.
  EXPECT_EQ(rows[1].rfind("3,", 0), 0u) << rows[1];
  EXPECT_NE(rows[1].find(",admission,"), std::string::npos);
  EXPECT_NE(rows[1].find(",login-refused,user=admin count=2 first="), std::string::npos);
  RunResult later =
      run_built("admission-report", "", {"history", "--since", "2999-01-01", "--format", "text"});
  EXPECT_EQ(later.exit_status, 0);
  // A date after the last entry is no error: nothing is printed and the status is 0, whereas a
  // date that cannot be read gives 2.
  EXPECT_EQ(later.out, "");
  RunResult all = run_built("admission-report", "", {"history", "--since", "2000-01-01", "--format", "text"});
  EXPECT_EQ(lines_of(all.out).size(), lines_of(file("history")).size());
  EXPECT_EQ(run_built("admission-report", "", {"history", "--since", "yesterday"}).exit_status, 2);

  RunningProgram follower(built_program("admission-report"), folder_.path(),
                          {"history", "--follow", "--format", "text"});
  // Waits until the follower has shown an entry already on file, so that the one added next tests
  // the following and not the first reading.
  ASSERT_TRUE(follower.wait_for("merit-list stream=science"));
  ASSERT_EQ(run_built("admission-setup", "boss\nn3w\nn3w\n").exit_status, 0);
  EXPECT_TRUE(follower.wait_for("administrator-changed before=admin after=boss"));
  // The follower goes on waiting for new entries, so the test has to end it.
  follower.kill_now();
}

}  // namespace
}  // namespace admission::testing
