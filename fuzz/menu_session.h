// One whole menu dialogue run in this process on given input bytes, with its console and its data
// files in memory, for the fuzz target, the tests that replay its corpus and the tests that cut
// input short. Every run starts from the same state.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace admission::fuzzing {

using SessionFiles = std::map<std::string, std::string>;  // bytes by file name

// Empties the data files except a fixed criteria file, starts a fresh session, runs
// main_menu() on the input with the console in memory, and then checks
// the files it left. Returns what went wrong, or an empty text.
std::string run_menu_session(std::string_view input);

// Removes the data files and the administrator's settings and lays out files instead, starts a fresh session,
// and runs main_menu() on the input with the console in memory. Returns all the console wrote; the files stay
// as the session left them.
std::string run_menu_on(const SessionFiles& files, std::string_view input);

// How many console bytes the last session wrote.
std::size_t last_session_output_size();

// The files the last session left, by name.
SessionFiles session_files();

}  // namespace admission::fuzzing
