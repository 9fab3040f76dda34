// --help, --version and bad uses, the same for every program of the suite.
#include "shell/program_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "version.h"

namespace admission {
namespace {

// Answers the options that need no work from a program and words its refusals. Help and version
// text both pass through print, which flushes at once: stdio may only have buffered the text, and
// a full disk would otherwise show itself after the status had been chosen.
int print(const ProgramInfo& program, const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program.name, std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int print_help(const ProgramInfo& program) { return print(program, program.help); }

int print_version(const ProgramInfo& program) {
  return print(program, std::string(program.name) + " " + program_version + "\n");
}

int report_bad_use(const ProgramInfo& program, std::string_view message) {
  // The message is a view and need not end in a zero byte, so its size goes along as the
  // precision, which printf takes as an int.
  std::fprintf(stderr, "%s: %.*s\n%s", program.name, static_cast<int>(message.size()), message.data(),
               program.usage);
  if (program.suggests_help) std::fprintf(stderr, "Try '%s --help' for more information.\n", program.name);
  return 2;
}

int run_without_arguments(const ProgramInfo& program, int argc, char** argv, int (*run)()) {
  if (argc <= 1) return run();
  const std::string_view argument = argv[1];
  // Both options count only when they stand alone: '--help extra' gives an argc of 3 and is
  // refused, with '--help' named in the message.
  if (argc == 2 && argument == "--help") return print_help(program);
  if (argc == 2 && argument == "--version") return print_version(program);
  return report_bad_use(program, "unrecognized argument '" + std::string(argument) + "'");
}

}  // namespace admission
