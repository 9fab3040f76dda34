// What every program of the suite does with its command line before its own work: --help and
// --version print to standard output and exit 0, and a bad use says what was wrong and exits 2.
#pragma once

#include <string_view>

namespace admission {

struct ProgramInfo {
  const char* name;   // "admission-setup"
  const char* usage;  // the usage line, with its line end
  const char* help;   // the whole --help text
  // Whether a bad use ends with "Try 'NAME --help' for more information."
  bool suggests_help = false;
};

// Each returns the exit status: 0, or 1 when standard output cannot be written.
int print_help(const ProgramInfo& program);
int print_version(const ProgramInfo& program);
// "NAME: MESSAGE", then the usage line, on standard error; returns 2.
int report_bad_use(const ProgramInfo& program, std::string_view message);

// For a program that takes no arguments of its own: runs `run` when there are none, and otherwise
// answers --help or --version, or refuses anything else.
int run_without_arguments(const ProgramInfo& program, int argc, char** argv, int (*run)());

}  // namespace admission
