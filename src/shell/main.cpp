// The admission program: the menu dialogue on the console, with its data in the current folder.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "records/records.h"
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

void report_write_failure(std::string_view name, admission::FileError error) {
  std::fprintf(stderr, "admission: cannot write %.*s: %s\n", static_cast<int>(name.size()), name.data(),
               error.reason().c_str());
}

void report_memory_shortage(std::string_view what) {
  std::fprintf(stderr, "admission: not enough memory to %.*s\n", static_cast<int>(what.size()), what.data());
}

int run_dialogue() {
  // A closed pipe or a full disk must show up as a failed write, never kill the program mid-record.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  admission::reset_session(admission::terminal_device());
  admission::session().report_file_error = report_write_failure;
  admission::session().report_memory_shortage = report_memory_shortage;
  admission::main_menu();
  admission::flush_console();
  if (admission::console_output_gone()) {
    std::fputs("admission: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  admission::hold_closed_standard_descriptors();
  return admission::run_without_arguments(program, argc, argv, run_dialogue);
}
