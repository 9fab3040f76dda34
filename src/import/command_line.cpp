// Parsing the command line of admission-import.
#include "import/command_line.h"

#include <optional>

namespace admission::import {
namespace {

// Turns the arguments into a CommandLine in one pass from left to right. The first argument that
// settles the outcome, such as --help or an error, returns at once; otherwise options gather in
// the result and the file is checked after the loop.
CommandLine bad_use(std::string error) { return {Action::BadUse, {}, std::move(error)}; }

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
  CommandLine result{Action::Import, {}, {}};
  std::optional<std::string_view> file;
  bool options_ended = false;
  for (const std::string_view argument : arguments) {
    // Once "--" has been seen, everything is a file name, so "-- --raw" names a file called --raw.
    if (options_ended || argument == "-" || !argument.starts_with('-')) {
      if (file)
        return bad_use("unexpected argument " + quoted(argument) + " after the file " + quoted(*file));
      file = argument;
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      return {Action::Help, {}, {}};
    } else if (argument == "--version") {
      return {Action::Version, {}, {}};
    } else if (argument == "--template") {
      return {Action::Template, {}, {}};
    } else if (argument == "--new") {
      result.options.new_register = true;
    } else if (argument == "--dry-run") {
      result.options.dry_run = true;
    } else if (argument == "--allow-duplicate-rolls") {
      result.options.allow_duplicate_rolls = true;
    } else if (argument == "--raw") {
      result.options.raw = true;
    } else {
      return bad_use("unrecognized option " + quoted(argument));
    }
  }
  if (!file) return bad_use("missing file name (- reads standard input)");
  // An empty argument counts as a file in the loop, so it gets its own message here instead of
  // "missing file name".
  if (file->empty()) return bad_use("empty file name");
  result.options.file = std::string(*file);
  return result;
}

}  // namespace admission::import
