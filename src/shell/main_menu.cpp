// The main menu: writes the menu, reads a choice and runs its operation, cycle after cycle.
#include "shell/main_menu.h"

#include <string_view>

#include "records/criteria.h"
#include "records/registration.h"
#include "records/student_card.h"
#include "selection/allotment.h"
#include "selection/allotment_list.h"
#include "selection/merit.h"
#include "shell/admin_login.h"
#include "shell/console.h"
#include "shell/screens.h"
#include "shell/session.h"

namespace admission {
namespace {

constexpr std::string_view menu_texts[] = {
    "\n\t======================  MAIN   MENU  =======================\n",
    "\n\t[1] CREATE / MODIFY  ADMISSION  CRITERIA(Administrator only)",
    "\n\n\t[2] ENTER STUDENT'S DATA ",
    "\n\n\t[3] ALLOTMENT OF  STREAM",
    "\n\n\t[4] DISPLAY CRITERIA FOR SELECTION",
    "\n\n\t[5] DISPLAY ALLOTMENT OF  STUDENT'S STREAM",
    "\n\n\t[6] DISPLAY ALL  STUDENT'S REGISTERED",
    "\n\n\t[7] CREATE / DISPLAY MERIT LIST",
    "\n\n\t[8] QUIT",
    "\n\t=============================================================\n",
};

void create_or_modify_criteria() {
  if (admin_login() == LoginResult::Admitted) {
    enter_criteria();
  } else if (!console_input_ended()) {
    write_text("\n\tU R Not a Valid User.");
    write_text("\n\tU Dont have the Authority to Create Question Bank. Bye\n\n");
  }
}

struct MenuChoice {
  void (*run)();
  bool clears_first;
  // The register listing shows every card even when the input has ended; after it the menu is
  // written once more and the dialogue ends at its prompt. Every other operation ends the dialogue.
  bool ends_dialogue_at_end_of_input;
};

constexpr MenuChoice menu_choices[] = {
    {create_or_modify_criteria, false, true},  // 1
    {register_students, true, true},           // 2
    {allot_streams, true, true},               // 3
    {show_criteria, false, true},              // 4
    {show_allotment_list, false, true},        // 5
    {list_registered_students, true, false},   // 6
    {show_merit_list, false, true},            // 7
};

constexpr int quit_choice = 8;

void write_menu() {
  for (std::string_view text : menu_texts) write_text(text);
  write_text("\n\n\t\tEnter your  choice : ");
}

}  // namespace

void main_menu() {
  clear_screen();
  show_title_screen();
  if (console_input_ended()) return;
  for (;;) {
    write_menu();
    std::optional<std::int32_t> choice = read_number();
    if (!choice) return;
    if (*choice == quit_choice) {
      show_closing_screen();
      return;
    }
    if (*choice < 1 || *choice > quit_choice) continue;
    const MenuChoice& entry = menu_choices[*choice - 1];
    if (entry.clears_first) clear_screen();
    start_operation();
    entry.run();
    if (entry.ends_dialogue_at_end_of_input && console_input_ended()) return;
  }
}

}  // namespace admission
