// The admission program: the menu dialogue on the console, with its data in the current folder.
#include <pwd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "history/history.h"
#include "records/file_problems.h"
#include "records/records.h"
#include "records/signals.h"
#include "records/standard_descriptors.h"
#include "shell/console.h"
#include "shell/main_menu.h"
#include "shell/program_options.h"
#include "shell/session.h"

namespace {

constexpr const char* help_text =
    "Usage: admission [--help | --version]\n"
    "Registers applicants, sets the admission criteria of the Science, Commerce and Arts streams,\n"
    "allots each applicant the stream asked for when the percentage reaches it, and shows the\n"
    "allotment and merit lists, all from a text menu on standard input and output.\n"
    "\n"
    "The data files live in the current folder: student, criteria, elig_sc, eligcom, eligart,\n"
    "sell_sc, sellcom and sellart. Run admission-setup once to set the administrator's login.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n";

constexpr admission::ProgramInfo program{"admission", "Usage: admission [--help | --version]\n", help_text};

// Set while the console hands its output on: a line told then comes before that output.
bool handing_on_output = false;

// One line on standard error, after what the dialogue holds for the screen, so that the line
// follows the prompts it is about, also when both reach one terminal.
void tell(std::string_view line) {
  if (!handing_on_output) admission::flush_console();
  std::fprintf(stderr, "admission: %.*s\n", static_cast<int>(line.size()), line.data());
}

// A failure told is also recorded in the history.
void tell_failure(const std::string& line) {
  tell(line);
  admission::history::failure(line);
}

// What became of the register that a new one replaced: kept as a numbered backup, or not emptied.
void report_earlier_register(const admission::FileProblem& problem) {
  const unsigned long long count = problem.removed_bytes / sizeof(admission::StudentRecord);
  const char* applicants = count == 1 ? "applicant" : "applicants";
  if (problem.kind == admission::FileProblem::Kind::EarlierKept) {
    tell("the earlier register (" + std::to_string(count) + " " + applicants + ") is kept as " +
         problem.kept_as);
  } else {
    // Where the register could not even be read, no backup name was taken.
    const std::string as = problem.kept_as.empty() ? "" : " as " + problem.kept_as;
    tell_failure("cannot keep the earlier register" + as + ": " + problem.error.reason() +
                 "; it is not emptied, and the new applicants go after its " + std::to_string(count));
  }
}

// The user of a uid, by name where the system knows it.
std::string user_named(std::uint32_t uid) {
  if (const passwd* user = getpwuid(uid)) return user->pw_name;
  return "user " + std::to_string(uid);
}

// What the journal of an import that was cut short came to when an applicant was to be stored.
void report_import_journal(const admission::FileProblem& problem) {
  using Kind = admission::FileProblem::Kind;
  const std::string name(problem.name);
  const std::string journal = name + ".appending";
  const std::uint64_t records = problem.removed_bytes / sizeof(admission::StudentRecord);
  const std::uint64_t rest = problem.removed_bytes % sizeof(admission::StudentRecord);
  std::string line;
  if (problem.kind == Kind::ImportUndone) {
    line = name + " held " + std::to_string(records) + (records == 1 ? " record" : " records") +
           (rest != 0 ? " and " + std::to_string(rest) + " bytes" : "") +
           " of an import that was cut short; they were removed";
  } else if (problem.kind == Kind::ImportLeftLonger) {
    line = journal + " tells of an import that was cut short, but " + name + " goes on " +
           std::to_string(problem.removed_bytes) +
           " bytes past where that import would have ended, so nothing was removed; look over its last "
           "applicants (admission-report register)";
  } else if (problem.error.kind == admission::FileError::Kind::System &&
             problem.error.number == EWOULDBLOCK) {
    line = "cannot write " + name + ": an import is writing it (" + journal +
           " stands beside it) and holds its lock; nothing is added behind it, so try again once the "
           "import has ended";
  } else if (problem.untrusted) {
    line =
        "cannot write " + name + ": " + journal +
        ", the journal of an import that was cut short, is not trusted (" + user_named(problem.owner) +
        ", its owner, may not write " + name +
        ", or others may change it); nothing is added behind it (remove the journal if no import into this "
        "folder was cut short)";
  } else {
    line = "cannot write " + name + ": " + journal +
           ", the journal of an import that was cut short, cannot be " + "used (" + problem.error.reason() +
           ")" + "; nothing is added behind it until " + user_named(problem.owner) +
           ", its owner, runs admission-import or registers an applicant in this folder, which undoes it";
  }
  tell_failure(line);
}

// One line on standard error for each data file that cannot be used.
void tell_file_problem(const admission::FileProblem& problem) {
  using Kind = admission::FileProblem::Kind;
  const std::string name(problem.name);
  if (problem.kind == Kind::TornTailRemoved) {
    const bool one = problem.removed_bytes == 1;
    tell_failure(name + " ended in " + std::to_string(problem.removed_bytes) + (one ? " byte" : " bytes") +
                 " of a partial record; " + (one ? "it was" : "they were") + " removed");
  } else if (problem.kind == Kind::EarlierKept || problem.kind == Kind::EarlierNotKept) {
    report_earlier_register(problem);
  } else if (problem.kind == Kind::ImportUndone || problem.kind == Kind::ImportLeftLonger ||
             problem.kind == Kind::JournalRefused) {
    report_import_journal(problem);
  } else if (problem.error.is_refusal()) {
    tell_failure(name + " " + problem.error.reason() + "; not opened");
  } else {
    tell_failure(std::string("cannot ") + (problem.kind == Kind::CannotRead ? "read " : "write ") + name +
                 ": " + problem.error.reason());
  }
}

void report_memory_shortage(std::string_view what) {
  tell_failure("not enough memory to " + std::string(what));
}

// The terminal, with the history written before any output goes out, and made durable whenever
// the dialogue is about to wait for the user: what the screen then shows as done is recorded on
// the disk, while a script piped in whole, which never waits, has its entries synced at its end.
// The sync comes after the prompt has gone out, just before the read that waits, so that the
// prompt is never held back by the disk.
class DurableBeforeWaits : public admission::ConsoleDevice {
 public:
  explicit DurableBeforeWaits(admission::ConsoleDevice& device) : device_(device) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (about_to_wait_) admission::history::make_durable();
    about_to_wait_ = false;
    return device_.read(buffer, size);
  }
  bool input_ready() override {
    const bool ready = device_.input_ready();
    about_to_wait_ = !ready;
    return ready;
  }
  bool write(std::string_view text) override {
    handing_on_output = true;
    admission::history::flush();
    handing_on_output = false;
    return device_.write(text);
  }
  void set_echo(bool on) override { device_.set_echo(on); }

 private:
  admission::ConsoleDevice& device_;
  bool about_to_wait_ = false;
};

int run_dialogue() {
  admission::install_program_signals(admission::Program::Dialogue);
  DurableBeforeWaits device(admission::terminal_device());
  admission::reset_session(device);
  admission::set_file_problem_reporter(tell_file_problem);
  admission::session().report_memory_shortage = report_memory_shortage;
  admission::session().report_note = tell;
  admission::history::start("admission", admission::history::Durability::AtWaits, tell);
  admission::main_menu();
  admission::history::finish();
  // Ended by the end of the input, the dialogue stops behind a prompt; at a terminal the shell's
  // prompt would follow on the same line.
  if (admission::console_input_ended() && isatty(STDOUT_FILENO) == 1) admission::write_text("\n");
  admission::flush_console();
  admission::restore_terminal();
  if (admission::console_output_gone()) {
    std::fputs("admission: cannot write to standard output\n", stderr);
    admission::history::failure("cannot write to standard output");
    admission::history::finish();
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  admission::hold_closed_standard_descriptors();
  return admission::run_without_arguments(program, argc, argv, run_dialogue);
}
