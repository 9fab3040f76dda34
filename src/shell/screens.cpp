// The title and closing screens. The texts are drawn exactly as they stand, blanks included.
#include "shell/screens.h"

#include <string_view>

#include "shell/console.h"

namespace admission {
namespace {

// The credit line: its label, then the credit text on the same line.
constexpr std::string_view credit_line = "\n\n\t\t\t\t       BY  :THE ADMISSIONS OFFICE";

constexpr std::string_view title_texts[] = {
    "\t%%      %%      ",
    "\n\t%%      %% %%%%%%% %%      %%%%%%  %%%%%% %%%%  %%%% %%%%%%%",
    "\n\t%%      %% %%      %%      %%      %%  %% %%  %%% %% %%       ",
    "\n\t%%  %%  %% %%%%%   %%      %%      %%  %% %%  %%% %% %%%%%      ",
    "\n\t%%  %%  %% %%      %%      %%      %%  %% %%      %% %%           ",
    "\n\t%%%%%%%%%% %%%%%%% %%%%%%% %%%%%%% %%%%%% %%      %% %%%%%%%     ",
    "\n\n\t\t\t        $$$$$$$$  $$$$$        ",
    "\n\t\t\t           $$     $   $      ",
    "\n\t\t\t           $$     $$$$$    ",
    "\n\n\n\tCOMPUTER   PROJECT  (********  ON STREAM ALLOCATION  *******)",
};

}  // namespace

void show_title_screen() {
  clear_screen();
  for (std::string_view text : title_texts) write_text(text);
  write_text(credit_line);
  write_text(" \n\n\n\t\t     press any number and 'ENTER' to continue: ");
  static_cast<void>(read_number());
}

void show_closing_screen() {
  clear_screen();
  write_text("\n\n\n\n\n\n\n\n\n\n\t**********   T H A N K   Y O U   F O R   W O R K I N G   *******");
  write_text("\n\n\n\n\n\n\n\t\t\tpress any number and then 'ENTER' to exit");
  static_cast<void>(read_number());
}

}  // namespace admission
