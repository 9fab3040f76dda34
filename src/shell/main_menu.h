// The program's entry into the dialogue and its only loop.
#pragma once

namespace admission {

// Shows the title screen, then runs one menu choice after another until choice 8 or the end of
// the input.
void main_menu();

}  // namespace admission
