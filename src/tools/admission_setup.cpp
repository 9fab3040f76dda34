// admission-setup: prepares the current folder for the admission program. It writes admin.conf
// with the administrator's user name and password hash, and an empty criteria file if none exists.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "records/file_access.h"
#include "records/records.h"
#include "records/replace_file.h"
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
    "password and the password again. Each must be 1 to 9 characters without blanks; at a\n"
    "terminal a wrong one is asked again, three times in all.\n"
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

constexpr const char* user_rule = "the user name must be 1 to 9 characters without blanks";
constexpr const char* password_rule = "the password must be 1 to 9 characters without blanks";

// A person at a terminal is asked again after a slip, three times in all as passwd does; a script
// cannot be, so its first fault ends the setup.
int tries_for(bool interactive) { return interactive ? 3 : 1; }

void ask_again(const char* fault) {
  flush_console();
  std::fprintf(stderr, "admission-setup: %s; try again\n", fault);
}

// The user name, asked until it is good; the message to give when it never is, or null.
const char* read_user(bool interactive, Credentials& typed) {
  for (int left = tries_for(interactive); left > 0; --left) {
    if (!ask("Administrator's user name: ", Echo::On, interactive, typed.user)) {
      return "the input ended before the user name";
    }
    if (is_valid_credential(typed.user)) return nullptr;
    if (left > 1) ask_again(user_rule);
  }
  return user_rule;
}

// The password typed twice, asked again from the first time when either is wrong.
const char* read_passwords(bool interactive, Credentials& typed) {
  const char* fault = nullptr;
  for (int left = tries_for(interactive); left > 0; --left) {
    if (!ask("Password: ", Echo::Off, interactive, typed.password))
      return "the input ended before the password";
    if (!is_valid_credential(typed.password)) {
      fault = password_rule;
    } else if (!ask("Password again: ", Echo::Off, interactive, typed.again)) {
      return "the input ended before the password was typed again";
    } else if (typed.password != typed.again) {
      fault = "the passwords do not match";
    } else {
      return nullptr;
    }
    if (left > 1) ask_again(fault);
  }
  return fault;
}

// The first fault in the answers as the message to give, or null when they are good.
const char* read_credentials(bool interactive, Credentials& typed) {
  const char* fault = read_user(interactive, typed);
  return fault != nullptr ? fault : read_passwords(interactive, typed);
}

constexpr ProgramInfo program{"admission-setup", "Usage: admission-setup [--help | --version]\n", help_text};

void report_error(const char* what, const char* name, FileError error) {
  std::fprintf(stderr, "admission-setup: %s %s: %s\n", what, name, error.reason().c_str());
}

enum class CriteriaFile { Created, AlreadyThere, Failed };

// What stands in the criteria file's place when it is not a plain file ("a FIFO"); null for a
// plain file, or when nothing can be told.
const char* not_a_plain_file(const char* name) {
  struct stat status {};
  if (status_of_name(name, status)) return nullptr;
  switch (status.st_mode & S_IFMT) {
    case S_IFLNK: return "a symbolic link";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFBLK:
    case S_IFCHR: return "a device";
    default: return nullptr;
  }
}

// Creates the criteria file empty; an existing one, whatever it holds, is left as it is. The
// program never opens anything but a plain file there, so anything else keeps no criteria.
CriteriaFile create_criteria_file() {
  FileError error = create_new_file(data_file::criteria);
  if (!error) return CriteriaFile::Created;
  if (error.kind == FileError::Kind::System && error.number == EEXIST) {
    if (const char* what = not_a_plain_file(data_file::criteria)) {
      std::fprintf(stderr,
                   "admission-setup: %s is %s, not a plain file: criteria entered later will not be kept; "
                   "remove it and run admission-setup again\n",
                   data_file::criteria, what);
      return CriteriaFile::Failed;
    }
    return CriteriaFile::AlreadyThere;
  }
  report_error("cannot create", data_file::criteria, error);
  return CriteriaFile::Failed;
}

// A copy of admin.conf that a setup stopped by SIGKILL or a crash left beside it holds an old
// hash: it goes before the new one is written.
void remove_leftover_settings() {
  for (const std::string& name : remove_replacement_leftovers(admin_settings_file)) {
    std::printf("admission-setup: removed %s, left behind by a setup that was stopped\n", name.c_str());
  }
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
  remove_leftover_settings();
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
