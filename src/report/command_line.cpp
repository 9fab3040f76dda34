// Parsing the command line of admission-report.
#include "report/command_line.h"

#include <vector>

namespace admission::report {
namespace {

// One row of the table that interpret searches. needs_stream decides whether a second word must
// follow the list name.
struct ListWord {
  std::string_view word;
  ListName list;
  bool needs_stream;
};

constexpr ListWord list_words[] = {
    {"register", ListName::Register, false},
    {"allotment", ListName::Allotment, true},
    {"merit", ListName::Merit, true},
    {"criteria", ListName::Criteria, false},
    // The lists of admission-offers' rounds.
    {"offers", ListName::Offers, true},
    {"waiting", ListName::Waiting, true},
    {"letters", ListName::Letters, true},
};

// Every refusal goes through here, so a failed parse carries its message and an otherwise default
// request.
CommandLine bad_use(std::string error) { return {Action::BadUse, {}, std::move(error)}; }

// "science, commerce or arts", from the stream table.
std::string stream_choices() {
  std::string choices;
  for (std::size_t k = 0; k < std::size(streams); ++k) {
    // The last word gets " or " before it and earlier ones a comma: with three streams, k = 1 adds
    // ", " and k = 2 adds " or ".
    if (k > 0) choices += k + 1 == std::size(streams) ? " or " : ", ";
    choices += streams[k].word;
  }
  return choices;
}

std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result.append(1, '\'').append(text).append(1, '\'');
  return result;
}

// Matches the exact lower-case name. Format::Automatic has no name here, so it can only result
// from leaving the option out.
std::optional<Format> format_named(std::string_view name) {
  if (name == "csv") return Format::Csv;
  if (name == "text") return Format::Text;
  if (name == "html") return Format::Html;
  if (name == "svg") return Format::Svg;
  return std::nullopt;
}

// The list and stream words, once the options are taken out.
CommandLine interpret(const std::vector<std::string_view>& words, Format format, bool raw, bool bom) {
  if (words.empty()) return bad_use("missing list name");
  const ListWord* found = nullptr;
  for (const ListWord& candidate : list_words) {
    if (candidate.word == words[0]) found = &candidate;
  }
  if (found == nullptr) return bad_use("unknown list " + quoted(words[0]));
  CommandLine result{Action::Report, {found->list, nullptr, format, raw, bom}, {}};
  // Counts the words accounted for, so the first one beyond them can be named: "merit science
  // extra" ends with used = 2 and reports words[2], "extra".
  std::size_t used = 1;
  if (found->needs_stream) {
    if (words.size() < 2) return bad_use("missing stream after " + quoted(found->word));
    result.request.stream = stream_named(words[1]);
    if (result.request.stream == nullptr) {
      return bad_use("unknown stream " + quoted(words[1]) + "; choose " + stream_choices());
    }
    used = 2;
  }
  if (words.size() > used) return bad_use("unexpected argument " + quoted(words[used]));
  const bool charted =
      found->list == ListName::Merit || found->list == ListName::Offers || found->list == ListName::Waiting;
  if (format == Format::Svg && !charted)
    return bad_use("format 'svg' is only for a merit, offers or waiting list");
  // Automatic is refused here too, so letters need the format spelled out.
  if (found->list == ListName::Letters && format != Format::Html)
    return bad_use("letters are printable pages: use '--format html'");
  // Automatic passes this check and the next, since no conflicting format was asked for.
  if (raw && format != Format::Automatic && format != Format::Csv)
    return bad_use("option '--raw' is only for CSV");
  if (bom && format != Format::Automatic && format != Format::Csv)
    return bad_use("option '--bom' is only for CSV");
  return result;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
  std::vector<std::string_view> words;
  Format format = Format::Automatic;
  bool raw = false;
  bool bom = false;
  bool options_ended = false;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string_view argument = arguments[k];
    // An empty argument or a lone "-" counts as a word. After "--" everything does, so "-- --raw"
    // looks for a list called "--raw".
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      words.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      // Returns at once, so nothing after it is checked; a bad option before it has already been
      // refused.
      return {Action::Help, {}, {}};
    } else if (argument == "--version") {
      return {Action::Version, {}, {}};
    } else if (argument == "--raw") {
      raw = true;
    } else if (argument == "--bom") {
      bom = true;
    } else if (argument == "--format" || argument.starts_with("--format=")) {
      std::string_view name;
      if (argument == "--format") {
        if (k + 1 == arguments.size()) return bad_use("option '--format' requires an argument");
        // Takes the next argument whatever it looks like: "--format --raw" is refused as an
        // unknown format, and --raw is not set.
        name = arguments[++k];
      } else {
        name = argument.substr(std::string_view("--format=").size());
      }
      const std::optional<Format> named = format_named(name);
      if (!named) return bad_use("unknown format " + quoted(name));
      // A repeated option overrides the earlier one, though each name must be valid.
      format = *named;
    } else {
      return bad_use("unrecognized option " + quoted(argument));
    }
  }
  // Checks that combine options with the list wait until here, so their order on the command line
  // does not matter.
  return interpret(words, format, raw, bom);
}

}  // namespace admission::report
