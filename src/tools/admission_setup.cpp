// admission-setup: prepares the current folder for the admission program. It writes admin.conf
// with the administrator's user name and password hash, and an empty criteria file if none exists.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "records/file_access.h"
#include "records/records.h"
#include "records/signals.h"
#include "shell/admin_settings.h"
#include "shell/console.h"
#include "shell/program_options.h"
#include "shell/session.h"

namespace admission {
namespace {

constexpr const char* help_text =
    "Usage: admission-setup [--help | --version]\n"
    "Prepares the current folder for admission: asks for the administrator's user name and then\n"
    "the password twice, and writes admin.conf (mode 0600) with the user name and a yescrypt hash\n"
    "of the password, replacing any earlier one. It also creates an empty criteria file when there\n"
    "is none, so that the criteria entered later are kept across runs.\n"
    "\n"
    "At a terminal the questions are asked on standard error and the passwords are not echoed.\n"
    "Otherwise three lines are read from standard input, without questions: the user name, the\n"
    "password and the password again. Each must be 1 to 9 characters without blanks.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n";

enum class Echo { On, Off };

// What was typed. The passwords are wiped when it goes.
struct Credentials {
  std::string user;
  std::string password;
  std::string again;
  Credentials() {
    // Room enough that reading a password of usual length never leaves a copy in freed memory.
    password.reserve(128);
    again.reserve(128);
  }
  ~Credentials() {
    wipe(password);
    wipe(again);
  }
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
};

// Reads one answer line, asking the question on standard error when a person is typing. For a
// password the echo goes off before the line is read, so nothing typed for it is shown.
bool ask(const char* question, Echo echo, bool interactive, std::string& answer) {
  if (interactive) write_text(question);
  bool got = false;
  if (echo == Echo::On) {
    got = read_line(answer);
  } else {
    EchoOff quiet;
    got = read_line(answer);
  }
  // The line end typed after a password was not shown, and none was typed at the end of the
  // input: the next line on the screen starts on a line of its own all the same.
  if (interactive && (echo == Echo::Off || !got)) write_text("\n");
  flush_console();
  return got;
}

// The first fault in the answers as the message to give, or null when they are good.
const char* read_credentials(bool interactive, Credentials& typed) {
  if (!ask("Administrator's user name: ", Echo::On, interactive, typed.user)) {
    return "the input ended before the user name";
  }
  if (!is_valid_credential(typed.user)) return "the user name must be 1 to 9 characters without blanks";
  if (!ask("Password: ", Echo::Off, interactive, typed.password))
    return "the input ended before the password";
  if (!is_valid_credential(typed.password)) return "the password must be 1 to 9 characters without blanks";
  if (!ask("Password again: ", Echo::Off, interactive, typed.again)) {
    return "the input ended before the password was typed again";
  }
  if (typed.password != typed.again) return "the passwords do not match";
  return nullptr;
}

constexpr ProgramInfo program{"admission-setup", "Usage: admission-setup [--help | --version]\n", help_text};

void report_error(const char* what, const char* name, FileError error) {
  std::fprintf(stderr, "admission-setup: %s %s: %s\n", what, name, error.reason().c_str());
}

enum class CriteriaFile { Created, AlreadyThere, Failed };

// Creates the criteria file empty; an existing one, whatever it holds, is left as it is.
CriteriaFile create_criteria_file() {
  FileError error = create_new_file(data_file::criteria);
  if (!error) return CriteriaFile::Created;
  if (error.kind == FileError::Kind::System && error.number == EEXIST) return CriteriaFile::AlreadyThere;
  report_error("cannot create", data_file::criteria, error);
  return CriteriaFile::Failed;
}

bool write_settings(const Credentials& typed) {
  AdminSettings settings{typed.user, hash_password(typed.password)};
  if (settings.password_hash.empty()) {
    std::fprintf(stderr, "admission-setup: cannot hash the password: %s\n", std::strerror(errno));
    return false;
  }
  if (FileError error = write_admin_settings(admin_settings_file, settings)) {
    report_error("cannot write", admin_settings_file, error);
    return false;
  }
  std::printf("admission-setup: wrote %s for administrator %s\n", admin_settings_file, typed.user.c_str());
  return true;
}

int run_setup() {
  admission::install_program_signals(admission::Program::Setup);
  reset_session(terminal_device(Screen::StandardError));
  Credentials typed;
  const char* fault = read_credentials(isatty(STDIN_FILENO) == 1, typed);
  restore_terminal();
  if (fault != nullptr) {
    std::fprintf(stderr, "admission-setup: %s\n", fault);
    return 1;
  }
  if (!write_settings(typed)) return 1;
  CriteriaFile criteria = create_criteria_file();
  if (criteria == CriteriaFile::Created) {
    std::puts("admission-setup: created an empty criteria file, so criteria entered later are kept");
  } else if (criteria == CriteriaFile::AlreadyThere) {
    std::puts("admission-setup: kept the existing criteria file");
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("admission-setup: cannot write to standard output\n", stderr);
    return 1;
  }
  return criteria == CriteriaFile::Failed ? 1 : 0;
}

}  // namespace
}  // namespace admission

int main(int argc, char** argv) {
  return admission::run_without_arguments(admission::program, argc, argv, admission::run_setup);
}
