// The administrator's login dialogue, checked against the folder's admin.conf. The typed words
// are compared and forgotten: they are never written anywhere.
#include "shell/admin_login.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"
#include "shell/admin_settings.h"
#include "shell/console.h"

namespace admission {
namespace {

// Hashed in place of a missing or unusable admin.conf's hash, so that every refusal costs the
// same hashing: a yescrypt hash of the library's default cost, of the empty password, which no
// typed word is.
constexpr std::string_view stand_in_hash =
    "$y$j9T$29.O9r3J865vHqsNl7nje1$Y0PAd5AOb6t5XB7Ie.jKhrk5qE.IaOd5kpES8S4b7PA";

// One line on standard error, also recorded in the history as a failure told.
__attribute__((format(printf, 1, 2))) void tell(const char* format, ...) {
  char line[1024];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "admission: %s\n", line);
  history::failure(line);
}

// What is wrong with the settings, and how to mend it.
void describe_unusable_settings(const LoadResult& settings) {
  const char* file = admin_settings_file;
  switch (settings.error) {
    case SettingsError::None: return;
    case SettingsError::Malformed: tell("%s is not valid; run admission-setup in this folder", file); return;
    case SettingsError::WeakHash:
      tell(
          "the password hash in %s is %s, a scheme too weak to trust; run admission-setup in this folder "
          "again",
          file, settings.hash_reason.c_str());
      return;
    case SettingsError::CostlyHash:
      tell(
          "the password hash in %s would take too long to check (%s); run admission-setup in this folder "
          "again",
          file, settings.hash_reason.c_str());
      return;
    case SettingsError::NotPlainFile:
      tell("%s is not a plain file; not opened; run admission-setup in this folder", file);
      return;
    case SettingsError::Missing:
    case SettingsError::Unreadable:
      tell("cannot read %s: %s; run admission-setup in this folder", file,
           std::strerror(settings.error_number));
      return;
    case SettingsError::SymbolicLink:
      tell(
          "%s is a symbolic link; not opened; run admission-setup in this folder to "
          "write the file itself",
          file);
      return;
    case SettingsError::OwnedByOtherUser:
      tell(
          "%s belongs to another user (uid %lu); not trusted; remove it and run "
          "admission-setup in this folder",
          file, static_cast<unsigned long>(settings.owner));
      return;
    case SettingsError::WritableByOthers:
      tell(
          "%s may be changed by other users (mode %04lo); not trusted; make it "
          "private with chmod 600 %s",
          file, static_cast<unsigned long>(settings.mode), file);
      return;
  }
}

// One line on standard error telling how to make the settings usable. The console is flushed
// first, so that on a shared terminal the line comes after what the dialogue has written.
void report_unusable_settings(const LoadResult& settings) {
  flush_console();
  describe_unusable_settings(settings);
}

bool read_password(std::string& password) {
  EchoOff quiet;
  return read_word(password);
}

// The password is hashed whatever the user name and whatever the state of the settings, so that
// a refusal takes as long as an admission and the time tells nothing of which word was wrong.
bool credentials_match(const LoadResult& settings, const std::string& user, const std::string& password) {
  const std::string_view hash =
      settings.ok() ? std::string_view(settings.settings.password_hash) : stand_in_hash;
  const std::optional<bool> password_right = check_password(password, hash);
  if (!password_right && settings.ok()) {
    const int error = errno;
    flush_console();
    tell("cannot check the password: %s", std::strerror(error));
  }
  const bool user_right = settings.ok() && same_bytes_constant_time(user, settings.settings.user);
  return user_right && password_right.value_or(false);
}

}  // namespace

LoginResult admin_login() {
  LoadResult settings = load_admin_settings(admin_settings_file);
  if (!settings.ok()) report_unusable_settings(settings);

  std::string user;
  write_text("\n\n   Enter user name : ");
  if (!read_word(user)) return LoginResult::Refused;

  std::string password;
  write_text("\n\n   Enter Password : ");
  bool got_password = read_password(password);
  bool match = got_password && credentials_match(settings, user, password);
  wipe(password);
  if (!got_password) return LoginResult::Refused;

  consume_line_end();
  if (console_input_ended()) return LoginResult::Refused;
  history::login(user, match);
  return match ? LoginResult::Admitted : LoginResult::Refused;
}

}  // namespace admission
