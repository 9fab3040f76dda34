// admission-import: adds the applicants of a CSV file to the register of the current folder, as
// registration would store them, once the whole file has been checked; or nothing at all.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "import/command_line.h"
#include "import/import.h"
#include "records/file_access.h"
#include "records/records.h"
#include "records/signals.h"
#include "shell/program_options.h"

namespace admission::import {
namespace {

// Turns a command line into one import and tells its result. main picks the action; import_file
// hangs the signal hold, the progress line and the waiting notice on the options as callbacks,
// run_import does the work, and finish turns its Report into messages and an exit status.
// Successes go to standard output, while errors, warnings, notices and progress go to standard
// error. Signals held once writing starts are released only after the outcome has been told.
constexpr const char* usage_text =
    "Usage: admission-import [--new] [--dry-run] [--allow-duplicate-rolls] FILE | --template\n";

constexpr const char* help_text =
    "Usage: admission-import [--new] [--dry-run] [--allow-duplicate-rolls] FILE | --template\n"
    "Adds the applicants of a CSV file to the register (the student file) of the current folder,\n"
    "as registration stores them. The whole file is checked first: when any row is wrong, every\n"
    "error is listed with its line and column, and nothing is written.\n"
    "\n"
    "FILE is CSV (RFC 4180) in UTF-8, with or without a byte-order mark, or - for standard input.\n"
    "Its first line names the columns, in any order and any case: name, roll, eng, math, science,\n"
    "sst, language and preferred_stream; other columns are ignored. preferred_stream is science,\n"
    "commerce or arts, in any case, or 1, 2 or 3. What 'admission-report register' writes imports\n"
    "as it is. A roll already in the register, or twice in the file, is an error.\n"
    "\n"
    "      --new                    empty the register first: it then holds the file's applicants\n"
    "      --dry-run                check the file and tell what would be imported; write nothing\n"
    "      --allow-duplicate-rolls  import rolls that repeat all the same\n"
    "      --template               print a sample file, the header and one applicant, and exit\n"
    "      --help                   show this help and exit\n"
    "      --version                show the version and exit\n";

// The lines end in CR LF, the line end of RFC 4180, and the header has the eight column names that
// the help lists.
constexpr std::string_view template_text =
    "name,roll,eng,math,science,sst,language,preferred_stream\r\n"
    "Asha Rao,101,70,80,90,60,75,science\r\n";

constexpr ProgramInfo program{"admission-import", usage_text, help_text, true};

// 1250 as "1,250".
std::string grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Goes from right to left, so that a comma put in does not shift the places still to come:
  // 1234567 gets one at 4 and then one at 1, giving 1,234,567. The position is signed because it
  // can step below zero; a number of three digits or fewer starts at zero or less and gets no
  // comma.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string counted(std::uint64_t number, std::string_view one, std::string_view many) {
  return grouped(number) + " " + std::string(number == 1 ? one : many);
}

// "1,250 applicants (Science 512, Commerce 430, Arts 308)"
std::string applicants_of(const Report& report) {
  std::string text = counted(report.applicants, "applicant", "applicants");
  // Without applicants the split by stream is left out, and the text is just "0 applicants".
  if (report.applicants == 0) return text;
  text += " (";
  for (const Stream& stream : streams) {
    // The loop variable is a reference into the array, so its address tells the first stream, the
    // one that takes no comma before it.
    if (&stream != streams) text += ", ";
    text += std::string(stream.name) + " " + grouped(report.per_stream[index_of(stream)]);
  }
  return text + ")";
}

void say(std::FILE* to, const std::string& line) { std::fprintf(to, "admission-import: %s\n", line.c_str()); }

// The progress line on a terminal: written over itself, and wiped once the work is done.
class ProgressLine {
 public:
  // The test is on standard error, where the line is written: when that goes to a file or a pipe,
  // no carriage returns and half-done counts end up in it.
  explicit ProgressLine(std::string label) : label_(std::move(label)), shown_(isatty(STDERR_FILENO) == 1) {}
  void show(const Progress& progress) {
    if (!shown_) return;
    std::string text;
    if (progress.stage == Progress::Stage::Writing) {
      text = "admission-import: writing " + counted(progress.rows, "applicant", "applicants") + " into " +
             data_file::student + "...";
    } else {
      text = "admission-import: reading " + label_ + ": ";
      // A total of zero leaves the percentage out, which also avoids dividing by zero. The
      // multiplication comes first because the division drops fractions: 512 of 2048 bytes gives
      // 51200 / 2048, shown as 25%.
      if (progress.total > 0) text += std::to_string(progress.bytes * 100 / progress.total) + "%, ";
      text += counted(progress.rows, "row", "rows");
    }
    // Taken before the padding. A text shorter than the last one gets blanks over the old tail: 52
    // characters after 60 are followed by 8 blanks. The next text has only the 52 to cover, so the
    // blanks are not counted in width_.
    const std::size_t length = text.size();
    if (text.size() < width_) text.append(width_ - text.size(), ' ');
    width_ = length;
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
  }
  // Must run before another message goes to standard error, or that message would start in the
  // middle of the progress text. The second carriage return leaves the cursor in the first column.
  // A repeated call writes nothing, since width_ is then zero.
  void wipe() {
    if (!shown_ || width_ == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
    width_ = 0;
  }

 private:
  std::string label_;
  bool shown_;
  std::size_t width_ = 0;
};

// The report carries a limited list of messages and counts the rest, so the "... and" lines keep
// the totals honest. Notices come last.
void print_messages(const Report& report) {
  for (const std::string& message : report.messages) say(stderr, message);
  if (report.errors_left_out > 0)
    say(stderr, "... and " + counted(report.errors_left_out, "more error", "more errors"));
  if (report.warnings_left_out > 0) {
    say(stderr, "... and " + counted(report.warnings_left_out, "more warning", "more warnings"));
  }
  for (const std::string& notice : report.notices) say(stderr, notice);
}

int finish(const Report& report, const Options& options, HeldSignals& signals) {
  print_messages(report);
  // Worded only for an import that empties the register first and had applicants in it to lose;
  // otherwise it stays empty and adds nothing to the lines below.
  const std::string replacing =
      report.replaced > 0 && options.new_register
          ? ", replacing its " + counted(report.replaced, "earlier applicant", "earlier applicants")
          : "";
  int status = 0;
  switch (report.outcome) {
    case Outcome::Imported:
      say(stdout, "imported " + applicants_of(report) + " into " + data_file::student + replacing);
      if (report.further_choices > 0) {
        say(stdout, "stored the second and third streams of " +
                        counted(report.further_choices, "applicant", "applicants") +
                        " for admission-offers in offer_choices");
      }
      break;
    case Outcome::Checked:
      say(stdout, "would import " + applicants_of(report) + " into " + data_file::student + replacing +
                      " (a dry run: nothing was written)");
      break;
    case Outcome::Refused: {
      std::string text =
          counted(report.errors, "error", "errors") + " in " + report.file_label + "; nothing was imported";
      // The option is suggested only when repeated rolls are among the errors; it would not help
      // against the others.
      if (report.duplicate_rolls) text += " (--allow-duplicate-rolls imports rolls that repeat all the same)";
      say(stderr, text);
      status = 1;
      break;
    }
    case Outcome::Failed:
      say(stderr, report.failure);
      status = 1;
      break;
    case Outcome::Interrupted:
      say(stderr, "interrupted; nothing was imported");
      status = 1;
      break;
  }
  // The lines above may still sit in the buffer, so a failed write can first show here; ferror
  // also catches one that happened earlier. The status becomes 1 even after a completed import,
  // and nothing is undone here.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("admission-import: cannot write to standard output\n", stderr);
    status = 1;
  }
  // Comes after the messages and the flush, so that a signal held during the writing cannot cut
  // the report of the outcome short.
  signals.release();
  return status;
}

// Takes its own copy of the options because it adds callbacks to them. These refer to the local
// `signals` and `line`, so the options must not be used after this function returns.
int import_file(Options options) {
  install_program_signals(Program::Import);
  // Held back while the register is written, so that the import is either taken back whole or
  // done whole.
  HeldSignals signals;
  ProgressLine line(options.file == "-" ? "standard input" : options.file);
  options.progress = [&](const Progress& progress) {
    // The hold begins with the first progress report of the writing stage. Until then signals act
    // as installed, since reading the file changes nothing in the register.
    if (progress.stage == Progress::Stage::Writing) signals.hold();
    line.show(progress);
  };
  // Turns false once a signal is pending, so a held Ctrl-C can still call the import off.
  options.still_wanted = [&] { return !signals.any_pending(); };
  options.waiting = [&] {
    line.wipe();
    say(stderr, std::string(data_file::student) +
                    " is locked by another program; waiting for it (Ctrl-C stops the import, and nothing is "
                    "imported)");
  };
  const Report report = run_import(options);
  line.wipe();
  return finish(report, options, signals);
}

int print_template() {
  // The error tests true when the write failed. The text goes straight to the descriptor, so there
  // is no buffer to flush afterwards.
  if (FileError error = write_all(STDOUT_FILENO, template_text)) {
    std::fprintf(stderr, "admission-import: cannot write to standard output: %s\n", error.reason().c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace admission::import

int main(int argc, char** argv) {
  using admission::import::Action;
  // Skips the program's name. With an argc of 0 there is no name to skip, and both ends of the
  // range are argv, which gives an empty list.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const admission::import::CommandLine command = admission::import::parse_command_line(arguments);
  switch (command.action) {
    case Action::Help: return admission::print_help(admission::import::program);
    case Action::Version: return admission::print_version(admission::import::program);
    case Action::Template: return admission::import::print_template();
    case Action::Import: return admission::import::import_file(command.options);
    // Leaves the switch for the refusal below it, which needs the parser's error text.
    case Action::BadUse: break;
  }
  return admission::report_bad_use(admission::import::program, command.error);
}
