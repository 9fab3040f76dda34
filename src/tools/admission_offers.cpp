// admission-offers: fills each stream's seats in merit order, keeps waiting lists, and runs rounds
// in which offered applicants accept or decline and freed seats go to the next on the list.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "offers/offer_commands.h"
#include "records/file_problems.h"
#include "records/records.h"
#include "records/signals.h"
#include "records/standard_descriptors.h"
#include "shell/program_options.h"

namespace {

// Runs one command of the offer rounds for the current folder. main prepares descriptors and
// signals, answers the options, and gathers the other arguments as words; only then does it start
// the history and set the reporter of file problems, both of which must be in place before
// run_command does its work. A command reports a bad use by returning 2 with the message in
// bad_use.
constexpr const char* usage_text =
    "Usage: admission-offers round|accept ROLL...|decline ROLL...|expire|withdraw|status|status ROLL|"
    "choices ROLL STREAM[,STREAM]\n";

constexpr const char* help_text =
    "Usage: admission-offers round|accept ROLL...|decline ROLL...|expire|withdraw|status|status ROLL|"
    "choices ROLL STREAM[,STREAM]\n"
    "Offers each stream's seats in merit order to the applicants of the current folder, keeps the\n"
    "others who qualify on waiting lists, and records the answers, round by round.\n"
    "\n"
    "  round              make the next round: freed and unfilled seats go down the waiting lists\n"
    "  accept ROLL...     record that these applicants accept their open offer\n"
    "  decline ROLL...    record that these applicants decline it (they leave every list)\n"
    "                     ROLL - reads the rolls from standard input, one a line\n"
    "  expire             every open offer without an answer counts as declined\n"
    "  withdraw           undo the last round and the answers recorded in it\n"
    "  status             the counts of each stream in the current round\n"
    "  status ROLL        one applicant's choices, offers, answers and places on the lists\n"
    "  choices ROLL STREAM[,STREAM]\n"
    "                     the applicant's second and third stream, after the one registered\n"
    "STREAM is science, commerce or arts. Merit order: percentage, highest first; then the total\n"
    "of the five marks, highest first; then register order.\n"
    "\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n";

constexpr admission::ProgramInfo program{"admission-offers", usage_text, help_text, true};

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything can open a file: a new file takes the lowest free descriptor, so with
  // standard error closed it could become number 2 and receive the error messages.
  admission::hold_closed_standard_descriptors();
  admission::install_program_signals(admission::Program::Offers);
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string_view> words;
  bool options_ended = false;
  for (const std::string_view argument : arguments) {
    // Arguments are taken in order, and the first --help, --version or unknown option decides:
    // 'round --help' prints the help without making a round. Only the first '--' is dropped; a
    // second one becomes a word.
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && argument == "--help") {
      return admission::print_help(program);
    } else if (!options_ended && argument == "--version") {
      return admission::print_version(program);
    } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      // A lone '-' does not get here, being one character long: it passes on as a word, which the
      // help gives as the sign for rolls on standard input. After '--', words such as '-5' pass
      // too.
      return admission::report_bad_use(program, "unrecognized option '" + std::string(argument) + "'");
    } else {
      words.push_back(argument);
    }
  }
  // Every command's action, and every failure it tells of, goes into the history, synced before
  // the command reports it.
  admission::history::start(program.name);
  // Tells the user first and then records the same problem in the history.
  admission::set_file_problem_reporter([](const admission::FileProblem& problem) {
    admission::tell_unreadable_file(program.name, problem);
    const std::string name(problem.name);
    // A refusal means the file was not opened at all, so it is worded apart from a read that
    // failed.
    admission::history::failure(problem.error.is_refusal()
                                    ? name + " " + problem.error.reason() + "; not opened"
                                    : "cannot read " + name + ": " + problem.error.reason());
  });
  std::string bad_use;
  const int status = admission::offers::run_command(words, bad_use);
  // Only 2 has a message waiting in bad_use; other statuses become the exit status as they are.
  if (status == 2) return admission::report_bad_use(program, bad_use);
  return status;
}
