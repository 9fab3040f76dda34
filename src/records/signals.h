// Which signals each program catches, and why. Every signal handler of the programs is installed
// here.
//
// - At start (install_program_signals): admission and admission-setup ignore SIGPIPE and SIGXFSZ,
//   so that a closed pipe or a file-size limit shows up as a failed write with its message rather
//   than ending the program part way through a record or a settings file. admission-import ignores
//   SIGPIPE alone: what it was writing when a file-size limit ends it, its journal undoes.
//   admission-report and admission-offers ignore SIGXFSZ alone: a reader that goes away (`| head`)
//   ends them as it ends any filter (a round's files are whole before its summary is printed), but
//   a file-size limit is a failed write that they name.
// - admission and admission-setup at a terminal (catch_terminal_signals): SIGINT, SIGTERM, SIGHUP
//   and SIGQUIT give the terminal back and then end the program as they would have; SIGTSTP gives
//   it back and stops; SIGCONT has the read in progress take the terminal again.
// - Every program while it replaces a file whole (FileSizeLimitFailsWrites): SIGXFSZ is ignored,
//   so that a file-size limit fails the write and the old file stays. Where the new file must have
//   a name while it is written (TemporaryFileGuard), the same four fatal signals first remove it,
//   since it may hold a secret, and then take their course.
// - A reader that watches a folder for a replaced file (catch_folder_news): SIGIO counts the
//   kernel's news, so that an ask without news costs no system call.
// - admission-import while it writes the register (HeldSignals): SIGINT, SIGTERM and SIGHUP are
//   held back, asked about, and let through once the register is whole.
// A signal that a program was started with ignored stays ignored: it was started not to stop for it.
#pragma once

#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction and sig_atomic_t are POSIX

#include <cstddef>
#include <string>

namespace admission {

enum class Program { Dialogue, Setup, Report, Import, Offers };

// What `program` catches from its start.
void install_program_signals(Program program);

// Installs the terminal's handlers, once: `give_back` (which a handler may call) restores the
// terminal, and `continued` is set to 1 when the program goes on after a stop.
void catch_terminal_signals(void (*give_back)(), volatile sig_atomic_t* continued);

// Keeps the fatal signals off while it lives, so that the temporary file's name and its existence
// change together as far as a handler can see.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// Ignores SIGXFSZ while it lives: a file-size limit then fails a write with EFBIG rather than
// ending the program before it can say so or clean up.
class FileSizeLimitFailsWrites {
 public:
  FileSizeLimitFailsWrites();
  ~FileSizeLimitFailsWrites();
  FileSizeLimitFailsWrites(const FileSizeLimitFailsWrites&) = delete;
  FileSizeLimitFailsWrites& operator=(const FileSizeLimitFailsWrites&) = delete;

 private:
  struct sigaction before_ {};
};

// While it lives, a fatal signal removes the temporary file named by keep_removing (one at a time)
// and then takes the course it had before; SIGXFSZ is ignored. Made and ended with the fatal
// signals held.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard();
  ~TemporaryFileGuard();
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  // Whether a name of `size` bytes can be kept for the handler.
  static bool can_keep(std::size_t size);
  // From now on a signal removes `name`.
  void keep_removing(const std::string& name);
  // From now on a signal has nothing to remove.
  void stop_removing();
  bool removing() const;
};

// Counts SIGIO, which the kernel raises at news of a folder watch. The handler stays for the rest
// of the run: a signal already on its way when a watch closes must never meet the default action.
// False where SIGIO is blocked in this thread, when the signal would never come.
bool catch_folder_news();
// How many signals of news have come; the count only ever moves on.
sig_atomic_t folder_news();

// SIGINT, SIGTERM and SIGHUP, held back while the register is written so that it is never left
// half replaced, and asked about so that the writer can stop cleanly.
class HeldSignals {
 public:
  HeldSignals();
  void hold();
  bool any_pending() const;
  // A signal held back takes effect now.
  void release();

 private:
  sigset_t set_{};
  bool held_ = false;
};

}  // namespace admission
