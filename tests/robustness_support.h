// Shared pieces of the robustness tests: typed applicants and their records, whole-session
// scripts, record-file checks, and running many short program runs side by side.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <optional>

#include "record_files.h"

namespace admission::testing {

// One applicant as typed at the registration prompts.
struct Applicant {
  std::string name;
  std::int32_t roll;
  Marks marks;
  std::int32_t preference;

  std::string typed() const {
    return name + "\n" + std::to_string(roll) + " " + std::to_string(marks.eng) + " " +
           std::to_string(marks.math) + " " + std::to_string(marks.science) + " " +
           std::to_string(marks.sst) + " " + std::to_string(marks.language) + "\n" +
           std::to_string(preference);
  }
  // The record registration stores: the name, zeros after it, the numbers as typed.
  StudentRecord record() const { return make_student(name, roll, marks, preference); }
};

// Applicants whose names all have the same length, so that each stored record is exactly record().
// What a program wrote, without the line that says its history could not be written: a file-size
// limit or a read-only folder holds the history back as well as the data files, and the tests of
// the data files look past it (the history's own tests check it).
inline std::string without_history_line(std::string text) {
  const std::string start = "cannot write history: ";
  for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start)) {
    const std::size_t line = text.rfind("admission", at);
    text.erase(line, text.find('\n', at) + 1 - line);
  }
  return text;
}

inline std::vector<Applicant> numbered_applicants(char prefix, int count, std::int32_t first_roll = 1) {
  std::vector<Applicant> applicants;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%05d", prefix, i);
    std::int32_t roll = first_roll + i;
    applicants.push_back(
        {name, roll, {30 + i % 70, 40 + i % 60, 50 + i % 50, 60 + i % 40, 70 + i % 30}, 1 + i % 3});
  }
  return applicants;
}

// The registration dialogue after the menu choice: a new file (1) or appending (2), every
// applicant, and "n" after the last one.
inline std::string registration_answers(const std::vector<Applicant>& applicants, bool append = false) {
  std::string script = append ? "2\n" : "1\n";
  for (std::size_t i = 0; i < applicants.size(); ++i) {
    script += applicants[i].typed() + "\n" + (i + 1 < applicants.size() ? "y\n" : "n\n");
  }
  return script;
}

inline std::vector<StudentRecord> records_of(const std::vector<Applicant>& applicants) {
  std::vector<StudentRecord> records;
  for (const Applicant& applicant : applicants) records.push_back(applicant.record());
  return records;
}

inline bool same_record(const StudentRecord& a, const StudentRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether bytes are the first whole records of full, and nothing else.
inline bool is_record_prefix(std::string_view bytes, std::string_view full) {
  return bytes.size() % sizeof(StudentRecord) == 0 && bytes.size() <= full.size() &&
         full.substr(0, bytes.size()) == bytes;
}

// Runs job(0) .. job(count - 1) on a few threads; each job must use its own folder.
inline void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace admission::testing

#include "program_runner.h"

namespace admission::testing {

// Runs programs as a user whom file permissions stop, for files that exist but cannot be read:
// the test's own user when it is not root, or else nobody, through setpriv. Root reads a file
// whatever its mode, so a test of such a file cannot run as root.
class Unprivileged {
 public:
  Unprivileged() {
    if (geteuid() != 0) return;
    if (!std::filesystem::exists(setpriv)) {
      why_not_ = "the tests run as root and there is no " + setpriv.string() + " to run a program as nobody";
      return;
    }
    RunOptions probe;
    probe.arguments = {"--version"};
    if (run(built_program(), probe).exit_status != 0) {
      why_not_ = "the tests run as root and the program cannot be run as nobody through setpriv";
    }
  }
  // Why programs cannot be run so here; empty when they can.
  const std::string& unavailable() const { return why_not_; }
  // Gives the folder and everything in it to the user the programs run as.
  void hand_over(const std::filesystem::path& folder) const {
    if (geteuid() != 0) return;
    if (chown(folder.c_str(), nobody, nobody) != 0) ADD_FAILURE() << "cannot give " << folder << " to nobody";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (lchown(entry.path().c_str(), nobody, nobody) != 0) ADD_FAILURE() << "cannot give " << entry.path();
    }
  }
  RunResult run(const std::filesystem::path& program, RunOptions options) const {
    if (geteuid() != 0) return run_program(program, options);
    std::vector<std::string> arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                          program.string()};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    options.arguments = std::move(arguments);
    return run_program(setpriv, options);
  }

 private:
  static constexpr uid_t nobody = 65534;
  static inline const std::filesystem::path setpriv = "/usr/bin/setpriv";
  std::string why_not_;
};

// The answers of a successful administrator login, after preparing admin.conf in folder with the
// setup tool (user "admin", password "s3cret"); empty when this build has no setup tool.
inline std::optional<std::string> prepare_admin_login(const std::filesystem::path& folder) {
  const std::filesystem::path setup = built_program("admission-setup");
  if (!std::filesystem::exists(setup)) return std::nullopt;
  RunOptions options;
  options.input = "admin\ns3cret\ns3cret\n";
  options.folder = folder;
  RunResult result = run_program(setup, options);
  if (result.exit_status != 0) {
    ADD_FAILURE() << "admission-setup failed: " << result.err;
    return std::nullopt;
  }
  return "admin\ns3cret\n";
}

// Skips the test when no administrator login can be prepared; sets `login` to its answers.
#define ADMISSION_LOGIN_OR_SKIP(folder, login)                                                 \
  std::string login;                                                                           \
  if (auto prepared_login = prepare_admin_login(folder)) {                                     \
    login = *prepared_login;                                                                   \
  } else {                                                                                     \
    GTEST_SKIP() << "no admission-setup beside the program: a successful administrator login " \
                    "cannot be prepared in this build";                                        \
  }

// Two copies of the program started at once in one folder, each appending its applicants to the
// register; what each run gave.
inline std::array<RunResult, 2> register_at_once(const std::filesystem::path& folder,
                                                 const std::vector<Applicant>& first,
                                                 const std::vector<Applicant>& second) {
  std::array<RunResult, 2> results;
  auto run_copy = [&](std::size_t copy, const std::vector<Applicant>& applicants) {
    RunOptions options;
    options.input = "1\n2\n" + registration_answers(applicants, true) + "8\n0\n";
    options.folder = folder;
    options.timeout_seconds = 30;
    results[copy] = run_program(built_program(), options);
  };
  std::thread one(run_copy, 0, std::cref(first));
  std::thread two(run_copy, 1, std::cref(second));
  one.join();
  two.join();
  return results;
}

}  // namespace admission::testing
