// The administrator's login dialogue, checked against the folder's admin.conf. The typed words
// are compared and forgotten: they are never written anywhere.
#include "shell/admin_login.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/admin_settings.h"
#include "shell/console.h"

namespace admission {
namespace {

// One line on standard error telling how to make the settings usable. The console is flushed
// first, so that on a shared terminal the line comes after what the dialogue has written.
void report_unusable_settings(const LoadResult& settings) {
  flush_console();
  if (settings.error == SettingsError::Malformed) {
    std::fprintf(stderr, "admission: %s is not valid; run admission-setup in this folder\n",
                 admin_settings_file);
  } else {
    std::fprintf(stderr, "admission: cannot read %s: %s; run admission-setup in this folder\n",
                 admin_settings_file, std::strerror(settings.error_number));
  }
}

bool read_password(std::string& password) {
  EchoOff quiet;
  return read_word(password);
}

// The password is only looked at for the right user name.
bool credentials_match(const LoadResult& settings, const std::string& user, const std::string& password) {
  return settings.ok() && user == settings.settings.user &&
         password_matches(password, settings.settings.password_hash);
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
