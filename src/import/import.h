// A whole import: the CSV file checked from its first line to its last, then its applicants added
// to the register in one go, or nothing written at all.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace admission::import {

struct Progress {
  enum class Stage { Reading, Writing };
  Stage stage = Stage::Reading;
  std::uint64_t bytes = 0;  // of the file read so far
  std::uint64_t total = 0;  // the file's size; 0 when not known (standard input)
  std::uint64_t rows = 0;   // rows read so far; for Writing, the applicants being written
};

struct Options {
  std::string file;  // "-" for standard input
  bool new_register = false;
  bool dry_run = false;
  bool allow_duplicate_rolls = false;
  // Told now and then how far the reading has come, and once when the writing starts.
  std::function<void(const Progress&)> progress;
  // Asked once the new records are durable, before they count: false takes them back.
  std::function<bool()> still_wanted;
  // Told once when another program has held the register locked for a second, and the import
  // waits on for it.
  std::function<void()> waiting;
};

enum class Outcome {
  Imported,
  Checked,      // a dry run found the file good
  Refused,      // the file has errors; nothing was written
  Failed,       // a file could not be read or written; nothing was written
  Interrupted,  // still_wanted said no; nothing was written
};

struct Report {
  Outcome outcome = Outcome::Failed;
  std::string file_label;  // the file as messages name it: its path, or "standard input"
  // "applicants.csv:14: eng: ..." and "applicants.csv:12: warning: ...", in line order; only the
  // first few of each kind, the rest counted.
  std::vector<std::string> messages;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t errors_left_out = 0;
  std::uint64_t warnings_left_out = 0;
  bool duplicate_rolls = false;  // some of the errors are rolls that repeat
  // About the register itself: "student ended in 10 bytes of a partial record; they were removed".
  std::vector<std::string> notices;
  std::uint64_t applicants = 0;               // imported, or found good by a dry run
  std::array<std::uint64_t, 3> per_stream{};  // in the order of the stream table
  std::uint64_t further_choices = 0;          // applicants whose second or third stream went to offer_choices
  std::uint64_t replaced = 0;                 // applicants an import into a new register took the place of
  std::string failure;                        // for Failed: "cannot read applicants.csv: Permission denied"
};

// The messages kept of each kind; the rest are counted.
inline constexpr std::size_t messages_kept = 20;

Report run_import(const Options& options);

}  // namespace admission::import
