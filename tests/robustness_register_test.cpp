// The register shared by copies of the program and damaged by others: a new register started
// while another copy appends keeps that copy's applicants, and a register that ends in part of a
// record is cut back to its whole records before more are appended, and says so.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "record_files.h"
#include "robustness_support.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

// Drives the built program as a child process against a student file in a fresh temporary folder,
// then compares that file byte for byte with records computed from the typed applicants. Some
// tests run one copy to its end on prepared input; others hold a copy at its (y/n) prompt while a
// second copy or the test itself changes the file. The helpers here build the expected bytes and
// the expected report of a cut tail.
std::vector<StudentRecord> concatenated(std::initializer_list<std::vector<StudentRecord>> parts) {
  std::vector<StudentRecord> all;
  for (const std::vector<StudentRecord>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The report is matched to the letter, so the singular needs its own sentence: 1 gives "1 byte ...
// it was removed", 10 gives "10 bytes ... they were removed".
std::string torn_line(std::size_t bytes) {
  if (bytes == 1) return "admission: student ended in 1 byte of a partial record; it was removed\n";
  return "admission: student ended in " + std::to_string(bytes) +
         " bytes of a partial record; they were removed\n";
}

TEST(NewRegister, KeepsWhatAnotherCopyAppendsMeanwhile) {
  TempFolder folder;
  write_file(folder / "student", bytes_of(records_of(numbered_applicants('O', 4))));  // the old register
  const std::vector<Applicant> a = numbered_applicants('A', 3, 1);
  const std::vector<Applicant> b = numbered_applicants('B', 2, 101);

  // The third answer chooses the register: 1 starts a new one, as here, and 2 appends, as the
  // second copy does below. Stopping at the first (y/n) leaves this copy in the middle of its
  // registration, with one applicant typed.
  RunningProgram first(built_program(), folder.path());
  first.send("1\n2\n1\n" + a[0].typed() + "\n");
  ASSERT_TRUE(first.wait_for("(y/n)", 1));

  RunningProgram second(built_program(), folder.path());
  second.send("1\n2\n2\n" + b[0].typed() + "\ny\n" + b[1].typed() + "\n");
  ASSERT_TRUE(second.wait_for("(y/n)", 2));
  second.send("n\n8\n0\n");
  // The second copy must have ended before the first goes on; otherwise the order of the records
  // would depend on timing. With it, the file has to read A's first, both of B's, then A's other
  // two.
  ASSERT_TRUE(second.wait_exit(5).has_value());

  first.send("y\n" + a[1].typed() + "\ny\n" + a[2].typed() + "\nn\n8\n0\n");
  ASSERT_TRUE(first.wait_exit(5).has_value());

  // The old register is gone; the other copy's applicants stand where they went in.
  const std::vector<Applicant> a0(a.begin(), a.begin() + 1);
  const std::vector<Applicant> a12(a.begin() + 1, a.end());
  EXPECT_EQ(read_file(folder / "student"),
            bytes_of(concatenated({records_of(a0), records_of(b), records_of(a12)})));
}

TEST(TornRegister, IsCutBackToItsWholeRecordsBeforeAnAppendAndSaysSo) {
  const std::vector<StudentRecord> old = records_of(numbered_applicants('O', 2));
  const std::vector<Applicant> added = numbered_applicants('N', 2, 50);
  struct Case {
    std::string before;
    // Decides both the answer given to the program and whether a backup is looked for.
    bool new_register;
    std::string after;
    // The whole of standard error; empty means that nothing may be reported.
    std::string err;
  };
  const std::string torn(10, 'x');
  // A record takes 52 bytes, so tails of 1 and 51 bytes are the shortest and longest that can be
  // partial. The fourth case has no whole record at all: its 10 bytes go and the file starts
  // afresh with the added applicants.
  const Case cases[] = {
      {bytes_of(old) + torn, false, bytes_of(concatenated({old, records_of(added)})), torn_line(10)},
      {bytes_of(old) + "x", false, bytes_of(concatenated({old, records_of(added)})), torn_line(1)},
      {bytes_of(old) + std::string(51, 'x'), false, bytes_of(concatenated({old, records_of(added)})),
       torn_line(51)},
      {torn, false, bytes_of(records_of(added)), torn_line(10)},
      // Whole records are never cut, and a new register has no tail to cut: the torn one is kept whole
      // in the backup.
      {bytes_of(old), false, bytes_of(concatenated({old, records_of(added)})), ""},
      {bytes_of(old) + torn, true, bytes_of(records_of(added)),
       "admission: the earlier register (2 applicants) is kept as student.~1~\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before.size()) + " bytes before, " +
                 (c.new_register ? "new" : "appending"));
    TempFolder folder;
    write_file(folder / "student", c.before);
    RunOptions options;
    options.folder = folder.path();
    options.input = "1\n2\n" + registration_answers(added, !c.new_register) + "8\n0\n";
    const RunResult result = run_program(built_program(), options);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(folder / "student"), c.after);
    if (c.new_register) {
      // The backup holds all 114 bytes, two records and the 10-byte tail, though the message
      // counts only the 2 whole applicants.
      EXPECT_EQ(read_file(folder / "student.~1~"), c.before);
    }
  }
}

TEST(TornRegister, TornWhileTheRegistrationRunsIsCutBeforeTheNextApplicant) {
  TempFolder folder;
  // A folder apart from the program's own, so that the captured errors do not lie among its data
  // files.
  TempFolder errors;
  const std::vector<Applicant> added = numbered_applicants('N', 2, 50);
  // The shell sends standard error to the file given as $1, and exec then puts the program in the
  // shell's place, so the exit waited for below is the program's own.
  RunningProgram program("/bin/sh", folder.path(),
                         {"-c", "exec \"$0\" 2>\"$1\"", built_program().string(), (errors / "err").string()});
  program.send("1\n2\n2\n" + added[0].typed() + "\n");
  ASSERT_TRUE(program.wait_for("(y/n)", 1));
  // Another program leaves half a record behind the first applicant.
  write_file(folder / "student", read_file(folder / "student") + std::string(26, 'z'));
  // The file now holds 52 + 26 = 78 bytes. The second applicant may be added only after a cut back
  // to 52, which makes 104 in the end.
  program.send("y\n" + added[1].typed() + "\nn\n8\n0\n");
  ASSERT_TRUE(program.wait_exit(5).has_value());
  EXPECT_EQ(read_file(folder / "student"), bytes_of(records_of(added)));
  EXPECT_EQ(read_file(errors / "err"), torn_line(26));
}

// The two old records and the two copies' applicants differ in letter and number, so each stored
// record can be traced to its writer.
TEST(TornRegister, TwoCopiesAppendingAtOnceCutTheTailOnceAndNothingWhole) {
  TempFolder folder;
  const std::vector<StudentRecord> old = records_of(numbered_applicants('O', 2, 5000));
  write_file(folder / "student", bytes_of(old) + std::string(10, 'x'));
  const std::vector<Applicant> first = numbered_applicants('A', 300, 1);
  const std::vector<Applicant> second = numbered_applicants('B', 300, 1001);
  const std::array<RunResult, 2> results = register_at_once(folder.path(), first, second);
  // Either copy may be the one that cuts, so their errors are joined: the line must appear once in
  // total, whichever reports it.
  EXPECT_EQ(results[0].err + results[1].err, torn_line(10));
  const std::vector<StudentRecord> stored = read_records(folder / "student");
  // Also guards the iterator arithmetic below, which needs at least the two old records.
  ASSERT_EQ(read_file(folder / "student").size(), 52u * (2 + 600));
  std::vector<StudentRecord> of_first;
  std::vector<StudentRecord> of_second;
  // How the copies interleave is left open; only the order within each one is fixed. Sorting by
  // the first letter of the name, past the two old records, recovers each copy's own sequence.
  for (std::size_t i = 2; i < stored.size(); ++i)
    (stored[i].name[0] == 'A' ? of_first : of_second).push_back(stored[i]);
  EXPECT_EQ(bytes_of(std::vector<StudentRecord>(stored.begin(), stored.begin() + 2)), bytes_of(old));
  EXPECT_EQ(bytes_of(of_first), bytes_of(records_of(first)));
  EXPECT_EQ(bytes_of(of_second), bytes_of(records_of(second)));
}

TEST(TornRegister, ALockHeldByAnotherProgramDelaysAnAppendButNeverHangsItOrCutsWithoutIt) {
  TempFolder folder;
  const std::vector<StudentRecord> old = records_of(numbered_applicants('O', 1));
  write_file(folder / "student", bytes_of(old) + "torn");
  // Close-on-exec keeps the descriptor out of the child; an inherited one would share this lock
  // and could keep it held after the close here.
  const int held = open((folder / "student").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::vector<Applicant> added = numbered_applicants('N', 1, 50);
  RunOptions options;
  options.folder = folder.path();
  options.input = "1\n2\n" + registration_answers(added, true) + "8\n0\n";
  // Turns an endless wait for the lock into a failure, since the lock is released only after the
  // run has returned.
  options.timeout_seconds = 5;
  const RunResult result = run_program(built_program(), options);
  close(held);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.err, "");
  // The tail stays because the lock was never obtained: 52 bytes, the 4 of "torn", then the new
  // record from byte 56.
  EXPECT_EQ(read_file(folder / "student"), bytes_of(old) + "torn" + bytes_of(records_of(added)));
}

}  // namespace
}  // namespace admission::testing
