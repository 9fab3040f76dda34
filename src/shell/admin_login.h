// The administrator's login, which guards the entry of the admission criteria.
#pragma once

namespace admission {

// Asks for the user name and password and checks them against the folder's admin.conf.
// Zero when the administrator is admitted, nonzero otherwise.
int admin_login();

}  // namespace admission
