// The commands of admission-offers: make a round, record responses, expire, withdraw, show the
// standing, set further choices. Each reads the folder, and a command that writes does so whole,
// under the register's lock, or not at all.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace admission::offers {

// The arguments after the program name; --help and --version are the caller's. Returns the exit
// status: 0, 1 for bad input or a file that cannot be used (nothing is written), 2 for bad use
// (`bad_use` then says what was wrong).
int run_command(std::span<const std::string_view> arguments, std::string& bad_use);

}  // namespace admission::offers
