// Shared pieces of the admission-import tests: running the tools in a folder, and CSV text built
// from applicants.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "program_runner.h"
#include "record_files.h"
#include "robustness_support.h"
#include "temp_folder.h"

namespace admission::testing {

inline RunResult run_in(const std::filesystem::path& folder, const std::string& program,
                        std::vector<std::string> arguments, std::string input = "", double timeout = 30) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.input = std::move(input);
  options.folder = folder;
  options.timeout_seconds = timeout;
  return run_program(built_program(program), options);
}

inline RunResult import_in(const std::filesystem::path& folder, std::vector<std::string> arguments,
                           std::string input = "") {
  return run_in(folder, "admission-import", std::move(arguments), std::move(input));
}

// The dialogue registering applicants after those already in the folder, then quitting.
inline RunResult register_in(const std::filesystem::path& folder, const std::vector<Applicant>& applicants,
                             bool append = true) {
  return run_in(folder, "admission", {}, "1\n2\n" + registration_answers(applicants, append) + "8\n0\n");
}

// One CSV row of the import's own columns, in their order.
inline std::string csv_row(const Applicant& applicant) {
  const Marks& m = applicant.marks;
  std::string row = applicant.name + "," + std::to_string(applicant.roll);
  for (std::int32_t mark : {m.eng, m.math, m.science, m.sst, m.language}) row += "," + std::to_string(mark);
  return row + "," + std::to_string(applicant.preference) + "\r\n";
}

inline const std::string import_header = "name,roll,eng,math,science,sst,language,preferred_stream\r\n";

inline std::string csv_of(const std::vector<Applicant>& applicants) {
  std::string csv = import_header;
  for (const Applicant& applicant : applicants) csv += csv_row(applicant);
  return csv;
}

// The records with every byte after each name's terminator zero.
inline std::vector<StudentRecord> with_zero_tails(std::vector<StudentRecord> records) {
  for (StudentRecord& record : records) {
    const std::size_t length = strnlen(record.name, sizeof record.name);
    if (length < sizeof record.name) std::memset(record.name + length, 0, sizeof record.name - length);
  }
  return records;
}

}  // namespace admission::testing
