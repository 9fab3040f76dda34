// admission-report: the register, an allotment list, a merit list or the criteria as a CSV or text
// table, read from the data files of the current folder, which it never writes.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "report/command_line.h"
#include "report/output.h"
#include "report/report.h"
#include "version.h"

namespace {

constexpr const char* usage_text =
    "Usage: admission-report register|allotment STREAM|merit STREAM|criteria [--format csv|text]\n";

constexpr const char* help_text =
    "Usage: admission-report register|allotment STREAM|merit STREAM|criteria [--format csv|text]\n"
    "Shows the admission data files of the current folder as a table, without changing them.\n"
    "\n"
    "  register           every registered applicant, in registration order\n"
    "  allotment STREAM   the applicants allotted STREAM, in registration order\n"
    "  merit STREAM       the applicants allotted STREAM in merit order, with their rank and\n"
    "                     whether the rank falls within the stream's seats\n"
    "  criteria           each stream's required percentage and seats\n"
    "STREAM is science, commerce or arts.\n"
    "\n"
    "      --format csv|text  CSV (RFC 4180) or aligned text; text when standard output is a\n"
    "                         terminal, CSV otherwise\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n";

// Writes everything or returns false with errno set.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

int report(const admission::report::Request& request) {
  using admission::report::Format;
  const bool text = request.format == Format::text || (request.format == Format::automatic && isatty(1) == 1);
  int write_error = 0;
  admission::report::Output out([&write_error](std::string_view bytes) {
    if (write_all(STDOUT_FILENO, bytes)) return true;
    write_error = errno;
    return false;
  });
  admission::report::write_report(request, text, out);
  if (!out.flush()) {
    std::fprintf(stderr, "admission-report: cannot write to standard output: %s\n",
                 std::strerror(write_error));
    return 1;
  }
  return 0;
}

int print(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "admission-report: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const admission::report::CommandLine command = admission::report::parse_command_line(arguments);
  switch (command.action) {
    case admission::report::Action::help: return print(help_text);
    case admission::report::Action::version: {
      const std::string line = std::string("admission-report ") + admission::program_version + "\n";
      return print(line.c_str());
    }
    case admission::report::Action::report: return report(command.request);
    case admission::report::Action::bad_use: break;
  }
  std::fprintf(stderr, "admission-report: %s\n%sTry 'admission-report --help' for more information.\n",
               command.error.c_str(), usage_text);
  return 2;
}
