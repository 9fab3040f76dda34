// The two fixed screens that open and close a run.
#pragma once

namespace admission {

// Clears the screen, draws the title and waits until a number has been typed.
void show_title_screen();
// Clears the screen, thanks the user and waits until a number has been typed.
void show_closing_screen();

}  // namespace admission
