// The command line of admission-report: which list, which stream, which format.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/report_table.h"

namespace admission::report {

enum class ListName { register_list, allotment, merit, criteria };
enum class Format { automatic, csv, text };  // automatic: text on a terminal, CSV otherwise

struct Request {
  ListName list = ListName::register_list;
  std::optional<Stream> stream;  // set for allotment and merit
  Format format = Format::automatic;
};

enum class Action { report, help, version, bad_use };

struct CommandLine {
  Action action = Action::bad_use;
  Request request;
  std::string error;  // for bad use: what was wrong, e.g. "unknown stream 'x'"
};

// The arguments after the program name. --help and --version act where they stand; options may
// come before, between or after the list and stream, and "--" ends the options.
CommandLine parse_command_line(std::span<const std::string_view> arguments);

}  // namespace admission::report
