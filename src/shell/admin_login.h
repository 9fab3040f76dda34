// The administrator's login, which guards the entry of the admission criteria.
#pragma once

namespace admission {

enum class LoginResult { Admitted, Refused };

// Asks for the user name and password and checks them against the folder's admin.conf.
LoginResult admin_login();

}  // namespace admission
