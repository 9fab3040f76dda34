// The command line of admission-import: the file, and how its applicants go in.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "import/import.h"

namespace admission::import {

enum class Action { Import, Template, Help, Version, BadUse };

struct CommandLine {
  Action action = Action::BadUse;
  Options options;
  std::string error;  // for bad use: what was wrong, e.g. "missing file name"
};

// The arguments after the program name. --help, --version and --template act where they stand;
// options may come before or after the file, "--" ends the options, and "-" is standard input.
CommandLine parse_command_line(std::span<const std::string_view> arguments);

}  // namespace admission::import
