// The session of the running program.
#include "shell/session.h"
#include "records/file_problems.h"

namespace admission {

namespace detail {
// Holds the program's one session and starts it afresh. A reset first settles the old run's
// terminal and pending output, then clears the state.
Session the_session;
ConsoleState& session_console = the_session.console;
}  // namespace detail

void reset_session(ConsoleDevice& device) {
  Session& s = session();
  // These two need the old state: the flush must come before the console and its device are
  // replaced.
  restore_terminal();
  flush_console();
  s.console = ConsoleState{};
  s.console.device = &device;
  s.work_area = {};
  s.criteria = {};
  s.report_memory_shortage = nullptr;
  s.report_note = nullptr;
  set_file_problem_reporter(nullptr);
  start_file_operation();
}

void start_operation() { start_file_operation(); }

}  // namespace admission
