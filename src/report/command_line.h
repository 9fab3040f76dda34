// The command line of admission-report: which list, which stream, which format.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/report_table.h"

namespace admission::report {

// Offers, Waiting and Letters are the lists of admission-offers' rounds.
enum class ListName { Register, Allotment, Merit, Criteria, Offers, Waiting, Letters };
// Automatic: text on a terminal, CSV otherwise. Svg is a merit list's picture alone.
enum class Format { Automatic, Csv, Text, Html, Svg };

struct Request {
  ListName list = ListName::Register;
  const Stream* stream = nullptr;  // set for every list but the register and the criteria
  Format format = Format::Automatic;
  bool raw = false;  // CSV cells as their bytes, without the guard against formulas
  bool bom = false;  // a UTF-8 byte-order mark before a CSV, for spreadsheets that guess the encoding
};

enum class Action { Report, Help, Version, BadUse };

struct CommandLine {
  Action action = Action::BadUse;
  Request request;
  std::string error;  // for bad use: what was wrong, e.g. "unknown stream 'x'"
};

// The arguments after the program name. --help and --version act where they stand; options may
// come before, between or after the list and stream, and "--" ends the options.
CommandLine parse_command_line(std::span<const std::string_view> arguments);

}  // namespace admission::report
