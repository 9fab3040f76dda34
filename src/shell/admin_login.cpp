// The administrator's login dialogue. Until the folder's settings can be read, nobody is admitted.
#include "shell/admin_login.h"

#include <string>

#include "shell/console.h"

namespace admission {

int admin_login() {
  std::string user;
  std::string password;
  write_text("\n\n   Enter user name : ");
  if (!read_word(user)) return 1;
  write_text("\n\n   Enter Password : ");
  {
    EchoOff quiet;
    if (!read_word(password)) return 1;
  }
  consume_line_end();
  return 1;
}

}  // namespace admission
