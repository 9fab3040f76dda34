// Building student records and record files for the whole-program tests, and reading them back.
#pragma once

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "temp_folder.h"

namespace admission::testing {

struct Marks {
  std::int32_t eng, math, science, sst, language;
};

inline StudentRecord make_student(std::string_view name, std::int32_t roll, Marks marks,
                                  std::int32_t preference, std::int32_t stream = -1) {
  StudentRecord record{};
  std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name));
  record.roll = roll;
  record.eng = marks.eng;
  record.math = marks.math;
  record.science = marks.science;
  record.sst = marks.sst;
  record.language = marks.language;
  record.preference = preference;
  record.stream = stream;
  return record;
}

// Marks whose percentage is exactly p (five equal marks).
inline Marks marks_for(std::int32_t p) { return {p, p, p, p, p}; }

inline std::string bytes_of(const StudentRecord& record) {
  return {reinterpret_cast<const char*>(&record), sizeof record};
}

inline std::string bytes_of(const std::vector<StudentRecord>& records) {
  std::string bytes;
  for (const StudentRecord& record : records) bytes += bytes_of(record);
  return bytes;
}

inline std::string bytes_of(const CriteriaRecord& criteria) {
  return {reinterpret_cast<const char*>(&criteria), sizeof criteria};
}

inline std::vector<StudentRecord> read_records(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  std::vector<StudentRecord> records(bytes.size() / sizeof(StudentRecord));
  // An empty vector's data() may be null, which memcpy must never be given, even for no bytes.
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(StudentRecord));
  return records;
}

inline std::vector<std::int32_t> rolls_of(const std::vector<StudentRecord>& records) {
  std::vector<std::int32_t> rolls;
  rolls.reserve(records.size());
  for (const StudentRecord& record : records) rolls.push_back(record.roll);
  return rolls;
}

// The card as the program shows it.
inline std::string card(std::string_view name, std::int32_t roll, std::int32_t percent,
                        std::string_view stream) {
  const std::string separator = "\n============================================\n";
  return separator + "\n\tNAME\t\t: " + std::string(name) + "\n\tREGISTRATION NO. : " + std::to_string(roll) +
         "\n\tPERCENTAGE OF MARKS : " + std::to_string(percent) + "%" +
         "\n\tSTREAM APPLIED FOR :  " + std::string(stream) + separator;
}

// Every file of a folder and its bytes; a link or a folder in it is named as such.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const std::filesystem::path& folder) {
  Snapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string& held = files[entry.path().filename().string()];
    if (entry.is_symlink()) {
      held = "symbolic link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      held = "folder";
    } else {
      held = read_file(entry.path());
    }
  }
  return files;
}

// As snapshot, without the history: a refused or failed action is recorded in it (the history's
// own tests check what), and the data files are to stay as they were.
inline Snapshot data_snapshot(const std::filesystem::path& folder) {
  Snapshot files = snapshot(folder);
  files.erase("history");
  return files;
}

// The names in a folder that are none of the program's data files, admin.conf, the history or the
// register's numbered backups: what a write left behind.
inline std::vector<std::string> strays(const std::filesystem::path& folder) {
  static const std::set<std::string> known = {"student",    "criteria", "elig_sc",     "eligcom",
                                              "eligart",    "sell_sc",  "sellcom",     "sellart",
                                              "admin.conf", "history",  "history.lost"};
  std::vector<std::string> names;
  for (const auto& [name, bytes] : snapshot(folder)) {
    const bool backup = name.starts_with("student.~") && name.ends_with("~");
    if (!known.contains(name) && !backup) names.push_back(name);
  }
  return names;
}

}  // namespace admission::testing
