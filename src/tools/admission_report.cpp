// admission-report: the register, an allotment list, a merit list or the criteria as a CSV or text
// table or a printable HTML page, read from the data files of the current folder, which it never
// writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_problems.h"
#include "records/records.h"
#include "records/signals.h"
#include "report/command_line.h"
#include "report/offer_lists.h"
#include "report/output.h"
#include "report/report.h"
#include "report/report_table.h"
#include "shell/program_options.h"

namespace {

// Writes one list or table to standard output and turns each kind of failure into a message and
// status 1. main parses the command line and hands the request to report, which picks the format,
// sets up the reporter of file problems and lets write_report send its bytes through an Output.
// Two locals link these parts: `unreadable`, set by the reporter, makes the sink drop what
// follows, and `write_error` keeps the reason of a failed write for the message at the end.
constexpr const char* usage_text =
    "Usage: admission-report register|allotment STREAM|merit STREAM|criteria|offers STREAM|waiting STREAM|"
    "letters STREAM [--format csv|text|html|svg] [--raw] [--bom]\n";

constexpr const char* help_text =
    "Usage: admission-report register|allotment STREAM|merit STREAM|criteria|offers STREAM|waiting STREAM|"
    "letters STREAM [--format csv|text|html|svg] [--raw] [--bom]\n"
    "Shows the admission data files of the current folder as a table, without changing them.\n"
    "\n"
    "  register           every registered applicant, in registration order, with what the last\n"
    "                     allotment decided for each\n"
    "  allotment STREAM   the applicants allotted STREAM, in registration order\n"
    "  merit STREAM       the applicants allotted STREAM in merit order, with their rank and\n"
    "                     whether the rank falls within the stream's seats\n"
    "  criteria           each stream's required percentage and seats\n"
    "  offers STREAM      after rounds of admission-offers: the applicants offered STREAM, in merit\n"
    "                     order, each with its state (offered in round N, accepted, declined,\n"
    "                     expired); a merit list then shows each applicant's offer state\n"
    "  waiting STREAM     the applicants waiting for STREAM, in merit order, with their place\n"
    "  letters STREAM     one printable letter of offer a page for each applicant holding an\n"
    "                     offer of STREAM (html only)\n"
    "STREAM is science, commerce or arts. A list older than the register says so, above the table\n"
    "in text and HTML, on standard error for CSV and SVG.\n"
    "\n"
    "      --format FORMAT    csv (RFC 4180), text (aligned columns), html (one standalone page\n"
    "                         to print or publish; a merit list with its stream's chart) or svg\n"
    "                         (the stream's chart alone); text when standard output is a\n"
    "                         terminal, CSV otherwise\n"
    "      --raw              CSV cells exactly as stored: without the ' put before a text cell\n"
    "                         that a spreadsheet would take for a formula\n"
    "      --bom              a UTF-8 byte-order mark before the CSV, for a spreadsheet that would\n"
    "                         otherwise read its names in another encoding (Excel on Windows)\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n";

// A pipe holds 64 KiB unless asked for more: a million-row list would then go to its reader in
// ten thousand turns of writer and reader. A larger pipe, where the system grants it, takes fewer.
void widen_output_pipe() {
  struct stat status {};
  // Only a pipe has a size to set; a file or a terminal is left alone.
  if (fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode)) {
    // Asks for 1,048,576 bytes, sixteen times 64 KiB. The result is dropped because a refusal
    // leaves the pipe at its old size, which costs only speed.
    static_cast<void>(fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20));
  }
}

int report(const admission::report::Request& request) {
  widen_output_pipe();
  admission::install_program_signals(admission::Program::Report);
  using admission::report::Format;
  Format format = request.format;
  // A format given on the command line wins. Otherwise a person at a terminal gets aligned text,
  // while a file or a pipe gets CSV.
  if (format == Format::Automatic) format = isatty(STDOUT_FILENO) == 1 ? Format::Text : Format::Csv;
  bool unreadable = false;
  // Set before write_report runs, since the data files are read there. The message goes out at
  // once; the flag carries the failure on to the sink and to the exit status.
  admission::set_file_problem_reporter([&unreadable](const admission::FileProblem& problem) {
    unreadable = true;
    admission::tell_unreadable_file("admission-report", problem);
  });
  admission::FileError write_error;
  // The sink's answer says whether the bytes were taken. Dropped bytes count as taken, so a
  // missing data file is not also told as a failed write; the check of `unreadable` after the
  // report gives the status instead.
  admission::report::Output out([&write_error, &unreadable](std::string_view bytes) {
    // A table made without one of its files would pass for the truth: none of it goes out.
    if (unreadable) return true;
    // Kept outside the sink because the sink can only answer yes or no, and the final message
    // needs the reason.
    write_error = admission::write_all(STDOUT_FILENO, bytes);
    return !write_error;
  });
  try {
    // The last argument receives remarks about the list, such as its being older than the
    // register. They go to standard error, so they never mix with CSV cells.
    admission::report::write_report(request, format, out, [](std::string_view line) {
      std::fprintf(stderr, "admission-report: %.*s\n", static_cast<int>(line.size()), line.data());
    });
  } catch (const admission::report::ListError& error) {
    // This return and the two below skip the final flush, so bytes still waiting in `out` are not
    // sent by this function.
    std::fprintf(stderr, "admission-report: %s\n", error.what());
    return 1;
  } catch (const admission::report::MemoryShortage& shortage) {
    // Its text completes the sentence with what the memory was for; a plain std::bad_alloc cannot
    // say that and gets a general message.
    std::fprintf(stderr, "admission-report: not enough memory to %s\n", shortage.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("admission-report: not enough memory to make the report\n", stderr);
    return 1;
  }
  // Must come before the flush: with bytes being dropped the flush would succeed, and the run
  // would end with status 0. The reporter has already named the file, so nothing more is printed.
  if (unreadable) return 1;
  // The last bytes may leave only now, so a full disk or a failed write can show here for the
  // first time, even for a short report.
  if (!out.flush()) {
    std::fprintf(stderr, "admission-report: cannot write to standard output: %s\n",
                 write_error.reason().c_str());
    return 1;
  }
  return 0;
}

constexpr admission::ProgramInfo program{"admission-report", usage_text, help_text, true};

}  // namespace

// Signals and the wider pipe are set up in report, not here, so help, version and a bad use are
// answered without touching either.
int main(int argc, char** argv) {
  // The views point into argv, which lasts as long as the program, so the words need no copies.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const admission::report::CommandLine command = admission::report::parse_command_line(arguments);
  switch (command.action) {
    case admission::report::Action::Help: return admission::print_help(program);
    case admission::report::Action::Version: return admission::print_version(program);
    case admission::report::Action::Report: return report(command.request);
    case admission::report::Action::BadUse: break;
  }
  return admission::report_bad_use(program, command.error);
}
