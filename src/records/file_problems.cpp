// The sink for file problems: the program's reporter, and the files told of in this operation.
#include "records/file_problems.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace admission {
namespace {

// The program's reporter, and the data files whose problem the running operation has told of.
struct FileProblemSink {
  FileErrorReporter reporter;
  std::vector<std::string> told;
};

FileProblemSink& sink() {
  static FileProblemSink the_sink;
  return the_sink;
}

}  // namespace

void set_file_problem_reporter(FileErrorReporter reporter) { sink().reporter = std::move(reporter); }

void tell_unreadable_file(const char* program, const FileProblem& problem) {
  const auto size = static_cast<int>(problem.name.size());
  if (problem.error.is_refusal()) {
    std::fprintf(stderr, "%s: %.*s %s; not opened\n", program, size, problem.name.data(),
                 problem.error.reason().c_str());
  } else {
    std::fprintf(stderr, "%s: cannot read %.*s: %s\n", program, size, problem.name.data(),
                 problem.error.reason().c_str());
  }
}

void report_file_problem(const FileProblem& problem) {
  if (const FileErrorReporter& report = sink().reporter) report(problem);
}

void report_file_problem_once(const FileProblem& problem) {
  std::vector<std::string>& told = sink().told;
  if (std::find(told.begin(), told.end(), problem.name) != told.end()) return;
  told.emplace_back(problem.name);
  report_file_problem(problem);
}

void start_file_operation() { sink().told.clear(); }

}  // namespace admission
