// The administrator's login dialogue, checked against the folder's admin.conf. The typed words
// are compared and forgotten: they are never written anywhere.
#include "shell/admin_login.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "shell/admin_settings.h"
#include "shell/console.h"

namespace admission {
namespace {

// Hashed in place of a missing or unusable admin.conf's hash, so that every refusal costs the
// same hashing: a yescrypt hash of the library's default cost, of the empty password, which no
// typed word is.
constexpr std::string_view stand_in_hash =
    "$y$j9T$29.O9r3J865vHqsNl7nje1$Y0PAd5AOb6t5XB7Ie.jKhrk5qE.IaOd5kpES8S4b7PA";

// What is wrong with the settings, and how to mend it.
void describe_unusable_settings(const LoadResult& settings) {
  const char* file = admin_settings_file;
  switch (settings.error) {
    case SettingsError::None: return;
    case SettingsError::Malformed:
      std::fprintf(stderr, "admission: %s is not valid; run admission-setup in this folder\n", file);
      return;
    case SettingsError::WeakHash:
      std::fprintf(
          stderr,
          "admission: the password hash in %s is %s, a scheme too weak to trust; run admission-setup "
          "in this folder again\n",
          file, settings.hash_reason.c_str());
      return;
    case SettingsError::CostlyHash:
      std::fprintf(stderr,
                   "admission: the password hash in %s would take too long to check (%s); run "
                   "admission-setup in this folder again\n",
                   file, settings.hash_reason.c_str());
      return;
    case SettingsError::NotPlainFile:
      std::fprintf(stderr,
                   "admission: %s is not a plain file; not opened; run admission-setup in this folder\n",
                   file);
      return;
    case SettingsError::Missing:
    case SettingsError::Unreadable:
      std::fprintf(stderr, "admission: cannot read %s: %s; run admission-setup in this folder\n", file,
                   std::strerror(settings.error_number));
      return;
    case SettingsError::SymbolicLink:
      std::fprintf(stderr,
                   "admission: %s is a symbolic link; not opened; run admission-setup in this folder to "
                   "write the file itself\n",
                   file);
      return;
    case SettingsError::OwnedByOtherUser:
      std::fprintf(stderr,
                   "admission: %s belongs to another user (uid %lu); not trusted; remove it and run "
                   "admission-setup in this folder\n",
                   file, static_cast<unsigned long>(settings.owner));
      return;
    case SettingsError::WritableByOthers:
      std::fprintf(stderr,
                   "admission: %s may be changed by other users (mode %04lo); not trusted; make it "
                   "private with chmod 600 %s\n",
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
    std::fprintf(stderr, "admission: cannot check the password: %s\n", std::strerror(error));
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
  return match ? LoginResult::Admitted : LoginResult::Refused;
}

}  // namespace admission
