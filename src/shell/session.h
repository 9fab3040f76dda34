// One run of the dialogue in memory: the console, the work area, the current criteria, how a
// shortage of memory is told, and the terminal settings to give back. It is one object so that a test or the
// fuzz target starts a fresh run with one reset, as a restarted program would. The operations
// take no arguments and reach it through session().
#pragma once

#include <signal.h>  // NOLINT(modernize-deprecated-headers): sig_atomic_t is used by signal handlers
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

#include "history/history.h"
#include "records/records.h"
#include "shell/console.h"

namespace admission {

// The terminal's settings as the program found them, given back on every way out and at every
// stop; the signal handlers use it, hence the flags of sig_atomic_t.
struct TerminalState {
  termios saved{};
  volatile sig_atomic_t changed = 0;    // the terminal is not as saved
  volatile sig_atomic_t continued = 0;  // continued after a stop: take the terminal again
};

struct Session {
  ConsoleState console;
  // The one record that registration fills and every reading loop reads into; zero at start.
  StudentRecord work_area{};
  // The criteria in force; zero at start.
  CriteriaRecord criteria{};
  // Told what could not be done for want of memory ("rank elig_sc"); reported on standard error.
  std::function<void(std::string_view what)> report_memory_shortage;
  // Told a note for the user, one line without the program's name: a value stored as typed that
  // will not do what the user may think, a file left as it was and why.
  std::function<void(std::string_view note)> report_note;
  TerminalState terminal;
};

namespace detail {
extern Session the_session;
}

inline Session& session() { return detail::the_session; }

// Gives back the terminal, hands on what the console holds for the old device, and starts a new
// run bound to `device`: empty console buffers, a zero work area and criteria, no reporters (of
// memory, and of file problems).
void reset_session(ConsoleDevice& device);

// Tells the session's note reporter, when there is one.
inline void tell_note(std::string_view note) {
  if (const auto& report = session().report_note) report(note);
}

// As tell_note, for a failure: the history records it too.
inline void tell_failure_note(const std::string& note) {
  tell_note(note);
  history::failure(note);
}

// Starts one menu operation: a file whose failure an earlier operation told of is told of again.
void start_operation();

}  // namespace admission
