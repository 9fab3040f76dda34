// The command line of admission-report: what it accepts and what it calls bad use.
#include "report/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace admission::report {
namespace {

CommandLine parse(std::vector<std::string_view> arguments) { return parse_command_line(arguments); }

struct GoodCase {
  std::vector<std::string_view> arguments;
  ListName list;
  std::int32_t stream;  // 0 when none
  Format format;
};

TEST(CommandLine, AcceptsEveryListWithItsStreamAndFormat) {
  const GoodCase cases[] = {
      {{"register"}, ListName::register_list, 0, Format::automatic},
      {{"criteria", "--format", "text"}, ListName::criteria, 0, Format::text},
      {{"allotment", "science"}, ListName::allotment, 1, Format::automatic},
      {{"--format=csv", "merit", "commerce"}, ListName::merit, 2, Format::csv},
      {{"merit", "--format", "text", "arts"}, ListName::merit, 3, Format::text},
      {{"merit", "arts", "--format", "text", "--format", "csv"}, ListName::merit, 3, Format::csv},
      {{"--", "register"}, ListName::register_list, 0, Format::automatic},
  };
  for (const GoodCase& c : cases) {
    const CommandLine command = parse(c.arguments);
    SCOPED_TRACE(c.arguments.front());
    ASSERT_EQ(command.action, Action::report) << command.error;
    EXPECT_EQ(command.request.list, c.list);
    EXPECT_EQ(command.request.stream ? command.request.stream->code : 0, c.stream);
    EXPECT_EQ(command.request.format, c.format);
  }
}

TEST(CommandLine, HelpAndVersionActWhereTheyStand) {
  EXPECT_EQ(parse({"--help"}).action, Action::help);
  EXPECT_EQ(parse({"--version"}).action, Action::version);
  EXPECT_EQ(parse({"bogus", "--help"}).action, Action::help);
  EXPECT_EQ(parse({"--version", "--help"}).action, Action::version);
  EXPECT_EQ(parse({"--format", "bad", "--help"}).action, Action::bad_use);
}

struct BadCase {
  std::vector<std::string_view> arguments;
  std::string error;
};

TEST(CommandLine, NamesWhatIsWrong) {
  const BadCase cases[] = {
      {{}, "missing list name"},
      {{"--format", "csv"}, "missing list name"},
      {{"registers"}, "unknown list 'registers'"},
      {{"Register"}, "unknown list 'Register'"},
      {{"merit"}, "missing stream after 'merit'"},
      {{"allotment", "--format", "csv"}, "missing stream after 'allotment'"},
      {{"merit", "Science"}, "unknown stream 'Science'"},
      {{"allotment", "1"}, "unknown stream '1'"},
      {{"register", "science"}, "unexpected argument 'science'"},
      {{"merit", "arts", "arts"}, "unexpected argument 'arts'"},
      {{"register", "--format", "json"}, "unknown format 'json'"},
      {{"register", "--format="}, "unknown format ''"},
      {{"register", "--format"}, "option '--format' requires an argument"},
      {{"register", "-x"}, "unrecognized option '-x'"},
      {{"register", "--", "--help"}, "unexpected argument '--help'"},
  };
  for (const BadCase& c : cases) {
    const CommandLine command = parse(c.arguments);
    EXPECT_EQ(command.action, Action::bad_use) << c.error;
    EXPECT_EQ(command.error, c.error);
  }
}

}  // namespace
}  // namespace admission::report
