// The program's fixed screens as a user sees them, written out here once more so that the
// whole-program tests compare the program's bytes with an independent copy.
#pragma once

#include <string>

namespace admission::testing {

inline const std::string clear = "\x1b[H\x1b[2J";

inline const std::string title_screen =
    clear +
    "\t%%      %%      "
    "\n\t%%      %% %%%%%%% %%      %%%%%%  %%%%%% %%%%  %%%% %%%%%%%"
    "\n\t%%      %% %%      %%      %%      %%  %% %%  %%% %% %%       "
    "\n\t%%  %%  %% %%%%%   %%      %%      %%  %% %%  %%% %% %%%%%      "
    "\n\t%%  %%  %% %%      %%      %%      %%  %% %%      %% %%           "
    "\n\t%%%%%%%%%% %%%%%%% %%%%%%% %%%%%%% %%%%%% %%      %% %%%%%%%     "
    "\n\n\t\t\t        $$$$$$$$  $$$$$        "
    "\n\t\t\t           $$     $   $      "
    "\n\t\t\t           $$     $$$$$    "
    "\n\n\n\tCOMPUTER   PROJECT  (********  ON STREAM ALLOCATION  *******)"
    "\n\n\t\t\t\t       BY  :THE ADMISSIONS OFFICE"
    " \n\n\n\t\t     press any number and 'ENTER' to continue: ";

// What the program writes before the title screen's pause: its own clear, then the screen's.
inline const std::string start = clear + title_screen;

inline const std::string menu =
    "\n\t======================  MAIN   MENU  =======================\n"
    "\n\t[1] CREATE / MODIFY  ADMISSION  CRITERIA(Administrator only)"
    "\n\n\t[2] ENTER STUDENT'S DATA "
    "\n\n\t[3] ALLOTMENT OF  STREAM"
    "\n\n\t[4] DISPLAY CRITERIA FOR SELECTION"
    "\n\n\t[5] DISPLAY ALLOTMENT OF  STUDENT'S STREAM"
    "\n\n\t[6] DISPLAY ALL  STUDENT'S REGISTERED"
    "\n\n\t[7] CREATE / DISPLAY MERIT LIST"
    "\n\n\t[8] QUIT"
    "\n\t=============================================================\n"
    "\n\n\t\tEnter your  choice : ";

inline const std::string closing_screen =
    clear +
    "\n\n\n\n\n\n\n\n\n\n\t**********   T H A N K   Y O U   F O R   W O R K I N G   *******"
    "\n\n\n\n\n\n\n\t\t\tpress any number and then 'ENTER' to exit";

inline std::string criteria_shown(int sc, int com, int arts) {
  return "\n Sc : " + std::to_string(sc) + "\n Com : " + std::to_string(com) +
         "\n Arts : " + std::to_string(arts);
}

// The administrator login of choice 1, its refusal, and the six criteria questions after it.
inline const std::string login_prompts = "\n\n   Enter user name : \n\n   Enter Password : ";
inline const std::string rejection =
    "\n\tU R Not a Valid User.\n\tU Dont have the Authority to Create Question Bank. Bye\n\n";
inline const std::string criteria_prompts =
    "\nEnter  the  required marks for SCIENCE stream(in percentage)"
    "\nEnter  No. of Seats for SCIENCE stream"
    "\nEnter  the  required marks for COMMERCE stream(in percentage)"
    "\nEnter  No. of Seats for COMMERCE stream"
    "\nEnter  the  required marks for ARTS stream(in percentage)"
    "\nEnter  No. of Seats for ARTS stream";

}  // namespace admission::testing
