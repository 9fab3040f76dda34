// The session of the running program.
#include "shell/session.h"

namespace admission {

namespace detail {
Session the_session;
ConsoleState& session_console = the_session.console;
}  // namespace detail

void reset_session(ConsoleDevice& device) {
  Session& s = session();
  restore_terminal();
  flush_console();
  s.console = ConsoleState{};
  s.console.device = &device;
  s.work_area = {};
  s.criteria = {};
  s.report_file_error = nullptr;
  s.report_memory_shortage = nullptr;
  s.report_note = nullptr;
  s.files_told.clear();
}

void start_operation() { session().files_told.clear(); }

}  // namespace admission
