// The command line of admission-report: what it accepts and what it calls bad use.
#include "report/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace admission::report {
namespace {

// Takes a vector so that a test can write its arguments as a braced list. The vector converts to
// the span of the real parser and lives until that call returns.
CommandLine parse(std::vector<std::string_view> arguments) { return parse_command_line(arguments); }

// One accepted command line and the request it must give. Rows leave out raw unless they test it,
// since it defaults to false.
struct GoodCase {
  std::vector<std::string_view> arguments;
  ListName list;
  std::int32_t stream;  // 0 when none
  Format format;
  bool raw = false;
};

// The rows move options before, between and after the words. With "--format text --format csv" the
// expected format is Csv, so a repeated option takes its last value.
TEST(CommandLine, AcceptsEveryListWithItsStreamAndFormat) {
  const GoodCase cases[] = {
      {{"register"}, ListName::Register, 0, Format::Automatic},
      {{"criteria", "--format", "text"}, ListName::Criteria, 0, Format::Text},
      {{"allotment", "science"}, ListName::Allotment, 1, Format::Automatic},
      {{"--format=csv", "merit", "commerce"}, ListName::Merit, 2, Format::Csv},
      {{"merit", "--format", "text", "arts"}, ListName::Merit, 3, Format::Text},
      {{"merit", "arts", "--format", "text", "--format", "csv"}, ListName::Merit, 3, Format::Csv},
      {{"--", "register"}, ListName::Register, 0, Format::Automatic},
      {{"register", "--format", "html"}, ListName::Register, 0, Format::Html},
      {{"merit", "science", "--format=svg"}, ListName::Merit, 1, Format::Svg},
      {{"--raw", "criteria"}, ListName::Criteria, 0, Format::Automatic, true},
      {{"merit", "arts", "--raw", "--format", "csv"}, ListName::Merit, 3, Format::Csv, true},
      // Streams in any case, as the screens spell them.
      {{"merit", "Science"}, ListName::Merit, 1, Format::Automatic},
      {{"allotment", "COMMERCE"}, ListName::Allotment, 2, Format::Automatic},
      {{"merit", "aRtS"}, ListName::Merit, 3, Format::Automatic},
  };
  for (const GoodCase& c : cases) {
    const CommandLine command = parse(c.arguments);
    // front() needs at least one argument, which each row here has; the empty command line belongs
    // to the bad cases.
    SCOPED_TRACE(c.arguments.front());
    // A refused row ends the test here with the parser's message, because its request would have
    // nothing worth comparing.
    ASSERT_EQ(command.action, Action::Report) << command.error;
    EXPECT_EQ(command.request.list, c.list);
    // The register and the criteria leave the stream pointer null, so null is turned into 0 before
    // the codes are compared.
    EXPECT_EQ(command.request.stream ? code(command.request.stream->code) : 0, c.stream);
    EXPECT_EQ(command.request.format, c.format);
    EXPECT_EQ(command.request.raw, c.raw);
  }
}

// The first of the two options wins, as "--version --help" shows. An unknown list name does not
// stop a later --help, but a bad format value is reported before --help is reached.
TEST(CommandLine, HelpAndVersionActWhereTheyStand) {
  EXPECT_EQ(parse({"--help"}).action, Action::Help);
  EXPECT_EQ(parse({"--version"}).action, Action::Version);
  EXPECT_EQ(parse({"bogus", "--help"}).action, Action::Help);
  EXPECT_EQ(parse({"--version", "--help"}).action, Action::Version);
  EXPECT_EQ(parse({"--format", "bad", "--help"}).action, Action::BadUse);
}

struct BadCase {
  std::vector<std::string_view> arguments;
  std::string error;
};

// List names must match in case, so "Register" is refused although "Science" is a good stream. A
// stream's code is no substitute for its name, and after "--" even "--help" is an ordinary
// argument.
TEST(CommandLine, NamesWhatIsWrong) {
  const BadCase cases[] = {
      {{}, "missing list name"},
      {{"--format", "csv"}, "missing list name"},
      {{"registers"}, "unknown list 'registers'"},
      {{"Register"}, "unknown list 'Register'"},
      {{"merit"}, "missing stream after 'merit'"},
      {{"allotment", "--format", "csv"}, "missing stream after 'allotment'"},
      {{"merit", "Sciences"}, "unknown stream 'Sciences'; choose science, commerce or arts"},
      {{"allotment", "1"}, "unknown stream '1'; choose science, commerce or arts"},
      {{"register", "science"}, "unexpected argument 'science'"},
      {{"merit", "arts", "arts"}, "unexpected argument 'arts'"},
      {{"register", "--format", "json"}, "unknown format 'json'"},
      {{"register", "--format="}, "unknown format ''"},
      {{"register", "--format"}, "option '--format' requires an argument"},
      {{"register", "-x"}, "unrecognized option '-x'"},
      {{"register", "--", "--help"}, "unexpected argument '--help'"},
      {{"register", "--format", "svg"}, "format 'svg' is only for a merit, offers or waiting list"},
      {{"criteria", "--format=svg"}, "format 'svg' is only for a merit, offers or waiting list"},
      {{"letters", "arts", "--format", "csv"}, "letters are printable pages: use '--format html'"},
      {{"waiting"}, "missing stream after 'waiting'"},
      {{"register", "--raw", "--format", "text"}, "option '--raw' is only for CSV"},
      {{"merit", "arts", "--format", "svg", "--raw"}, "option '--raw' is only for CSV"},
      {{"register", "--raw=yes"}, "unrecognized option '--raw=yes'"},
      {{"merit", "arts", "--format", "html", "--bom"}, "option '--bom' is only for CSV"},
  };
  for (const BadCase& c : cases) {
    const CommandLine command = parse(c.arguments);
    // Expectations rather than assertions, so that one failing row does not hide the rows after
    // it. An unexpected action prints the row's error text to identify it.
    EXPECT_EQ(command.action, Action::BadUse) << c.error;
    EXPECT_EQ(command.error, c.error);
  }
}

}  // namespace
}  // namespace admission::report
