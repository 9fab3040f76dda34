// One whole menu dialogue run in this process on given input bytes, in the current folder, for the
// fuzz target and for the tests that replay its corpus. Every run starts from the same state.
#pragma once

#include <string>
#include <string_view>

namespace admission::fuzzing {

// Empties the folder's data files except a fixed criteria file, starts a fresh session, runs
// main_menu() on the input with the console in memory, and then checks
// the files it left. Returns what went wrong, or an empty text.
std::string run_menu_session(std::string_view input);

// How many console bytes the last session wrote.
std::size_t last_session_output_size();

}  // namespace admission::fuzzing
