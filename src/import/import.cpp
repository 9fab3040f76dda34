// The import. The new records go to a temporary file without a name while the CSV is checked, so
// that memory stays small and a kill leaves nothing behind; only a file without errors is then
// added to the register, under its lock, in one go (see SharedFile).
#include "import/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "import/applicant_rows.h"
#include "import/csv_reader.h"
#include "import/record_sink.h"
#include "import/roll_set.h"
#include "offers/offer_files.h"
#include "records/file_access.h"
#include "records/records.h"
#include "records/shared_file.h"

namespace admission::import {
namespace {

constexpr std::size_t record_size = sizeof(StudentRecord);
constexpr std::size_t read_size = std::size_t{1} << 20;
constexpr std::uint64_t rows_between_clock_checks = 1 << 14;
constexpr auto progress_interval = std::chrono::milliseconds(200);

// A line number as the roll check keeps it; past four thousand million lines they all count as one.
std::uint32_t line_tag(std::uint64_t line) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(line, 0xFFFFFFFF));
}

// A roll of the file and the line it is on.
struct RollOnLine {
  std::int32_t roll;
  std::uint32_t line;
};

// Why a data file could not be opened, as the suite says it.
std::string open_failure(const char* name, FileError error, const char* verb) {
  if (error.is_refusal()) {
    return std::string(name) + " " + error.reason() + "; not opened";
  }
  return std::string("cannot ") + verb + " " + name + ": " + error.reason();
}

// What stands in the journal's place when it cannot be written there: "a folder", "a FIFO", ...
std::optional<std::string> journal_blocked() {
  const std::string journal = append_journal_of(data_file::student);
  const std::string_view kind = special_entry(journal.c_str());
  if (kind.empty()) return std::nullopt;
  return "cannot write " + std::string(data_file::student) + ": " + journal + " is " + std::string(kind) +
         ", not the journal an import keeps there; nothing was imported (move it away, then import again)";
}

// What the first bytes of a file that is not CSV text say it is, if anything.
std::optional<std::string> other_format(std::string_view start) {
  if (start.starts_with("PK\x03\x04")) {
    return "is a spreadsheet workbook (xlsx or ods), not CSV; save it as CSV UTF-8 first";
  }
  if (start.starts_with("\xD0\xCF\x11\xE0"))
    return "is a spreadsheet workbook (xls), not CSV; save it as CSV UTF-8 first";
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
    return "is UTF-16 text; save it as CSV UTF-8";
  }
  return std::nullopt;
}

// Calls take(roll) for every whole record of fd between the offsets from and to; sets `read_to`
// to where the reading stopped, which is short of `to` when the file is.
template <class Take>
FileError read_rolls(int fd, std::uint64_t from, std::uint64_t to, const Take& take, std::uint64_t& read_to) {
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(read_size);
  read_to = from;
  while (read_to + record_size <= to) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(read_size, to - read_to));
    std::size_t got = 0;
    if (FileError error = read_at(fd, read_to, buffer.get(), want, got)) return error;
    const std::size_t whole = got - got % record_size;
    if (whole == 0) break;
    for (std::size_t at = 0; at < whole; at += record_size) {
      std::int32_t roll = 0;
      std::memcpy(&roll, buffer.get() + at + offsetof(StudentRecord, roll), sizeof roll);
      take(roll);
    }
    read_to += whole;
  }
  return {};
}

class Importer {
 public:
  explicit Importer(const Options& options) : options_(options) {
    report_.file_label = options.file == "-" ? "standard input" : options.file;
  }
  Report run();

 private:
  bool open_input();
  bool take_register_snapshot();
  void read_rows();
  void read_row(const CsvRecord& record, StudentRecord& work_area);
  bool check_header(CsvReader& reader, CsvRecord& record);
  void choose_separator(CsvReader& reader, CsvRecord& record);
  void commit();
  enum class Meanwhile { Nothing, Registered, Unreadable };
  Meanwhile registered_meanwhile(const SharedFile& target);
  void tell_left_links(bool remove);
  bool fail(std::string failure);
  void check_roll(std::int32_t roll, std::uint64_t line);
  void name_first_lines();
  // Adds an error; whether its message is one of those kept.
  bool error(std::uint64_t line, std::string_view text);
  void warning(std::uint64_t line, std::string_view text);
  std::string at_line(std::uint64_t line) const {
    return report_.file_label + ":" + std::to_string(line) + ": ";
  }
  std::string field_name(std::size_t field) const;
  void tell_progress(const CsvReader& reader, bool force);

  const Options& options_;
  Report report_;
  OpenFile input_file_;
  int input_ = -1;
  std::uint64_t input_size_ = 0;
  FileError input_error_;
  std::string input_start_;
  OpenFile temporary_;
  std::optional<RecordSink> sink_;
  bool checking_rolls_ = false;
  RollSet register_rolls_;
  RollSet file_rolls_;
  std::vector<RollOnLine> file_roll_lines_;  // every roll of the file, to find where one was first
  // Messages that name the line a roll was first on, found once the file has been read.
  std::vector<std::pair<std::size_t, std::int32_t>> first_lines_wanted_;
  std::uint64_t register_checked_ = 0;  // the bytes of the register whose rolls are in register_rolls_
  FileIdentity register_identity_;
  Header header_;
  RowResult row_;
  // The second and third streams of the rows that give any, for admission-offers' choices file.
  std::vector<offers::ChoiceRecord> further_;
  bool store_further_choices();
  std::uint64_t rows_ = 0;
  std::uint64_t rolls_registered_ = 0;  // rows whose roll is in the register
  bool failed_ = false;
  std::chrono::steady_clock::time_point last_progress_ = std::chrono::steady_clock::now();
};

bool Importer::fail(std::string failure) {
  failed_ = true;
  report_.outcome = Outcome::Failed;
  report_.failure = std::move(failure);
  return false;
}

bool Importer::error(std::uint64_t line, std::string_view text) {
  if (++report_.errors > messages_kept) {
    ++report_.errors_left_out;
    return false;
  }
  report_.messages.push_back(at_line(line) + std::string(text));
  return true;
}

void Importer::check_roll(std::int32_t roll, std::uint64_t line) {
  file_roll_lines_.push_back({roll, line_tag(line)});
  if (register_rolls_.contains(roll)) {
    ++rolls_registered_;
    report_.duplicate_rolls = true;
    error(line, "roll: " + std::to_string(roll) + " is already in the register");
  } else if (!file_rolls_.insert(roll)) {
    report_.duplicate_rolls = true;
    if (error(line, "roll: " + std::to_string(roll) + " is also on line ")) {
      first_lines_wanted_.emplace_back(report_.messages.size() - 1, roll);
    }
  }
}

// Completes the messages of rolls met twice in the file with the line each was first on.
void Importer::name_first_lines() {
  if (first_lines_wanted_.empty()) return;
  std::vector<std::pair<std::int32_t, std::uint32_t>> first;  // few: only those of kept messages
  for (const auto& [message, roll] : first_lines_wanted_) first.emplace_back(roll, 0);
  for (const RollOnLine& seen : file_roll_lines_) {
    for (auto& [roll, line] : first) {
      if (roll == seen.roll && line == 0) line = seen.line;
    }
  }
  for (std::size_t k = 0; k < first_lines_wanted_.size(); ++k) {
    report_.messages[first_lines_wanted_[k].first] += std::to_string(first[k].second);
  }
  first_lines_wanted_.clear();
}

void Importer::warning(std::uint64_t line, std::string_view text) {
  if (++report_.warnings > messages_kept) {
    ++report_.warnings_left_out;
    return;
  }
  report_.messages.push_back(at_line(line) + "warning: " + std::string(text));
}

std::string Importer::field_name(std::size_t field) const {
  for (std::size_t c = 0; c < column_count; ++c) {
    if (header_.position[c] == field) return std::string(column_keys[c]);
  }
  return "field " + std::to_string(field + 1);
}

bool Importer::open_input() {
  if (options_.file == "-") {
    input_ = STDIN_FILENO;
  } else {
    Opened opened = open_file(options_.file.c_str(), O_RDONLY, OpenCheck::None);
    if (opened.error) return fail("cannot read " + options_.file + ": " + opened.error.reason());
    input_file_ = std::move(opened.file);
    input_ = input_file_.fd();
  }
  if (size_of(input_, input_size_)) input_size_ = 0;
  return true;
}

// The register as it stands before the file is read: its rolls, when they are checked.
bool Importer::take_register_snapshot() {
  Opened opened = open_file(data_file::student, O_RDONLY, OpenCheck::RegularFileNoLink);
  if (opened.error.is_missing()) return true;
  if (opened.error) return fail(open_failure(data_file::student, opened.error, "read"));
  const int fd = opened.file.fd();
  std::uint64_t size = 0;
  if (FileError error = size_of(fd, size)) return fail(open_failure(data_file::student, error, "read"));
  if (FileError error = identity_of(fd, register_identity_))
    return fail(open_failure(data_file::student, error, "read"));
  // What an interrupted import left, and a partial last record, are not the register's: the
  // import removes them before it writes.
  const std::string name = data_file::student;
  const bool telling = options_.dry_run && !options_.new_register;
  if (std::optional<std::uint64_t> before = size_before_interrupted_append(data_file::student, fd)) {
    if (telling) {
      report_.notices.push_back(name + " holds " + std::to_string(size - *before) +
                                " bytes of an import that was cut short; an import would remove them");
    }
    size = *before;
  }
  if (size % record_size != 0 && telling) {
    report_.notices.push_back(name + " ends in " + std::to_string(size % record_size) +
                              " bytes of a partial record; an import would remove them");
  }
  const std::uint64_t whole = size - size % record_size;
  report_.replaced = whole / record_size;
  // Records after others are appended, with the journal written first.
  if (whole > 0 && !options_.new_register) {
    if (std::optional<std::string> blocked = journal_blocked()) return fail(*blocked);
  }
  if (options_.dry_run) tell_left_links(false);
  if (!checking_rolls_ || options_.new_register) return true;
  const auto take = [this](std::int32_t roll) { register_rolls_.insert(roll); };
  if (FileError error = read_rolls(fd, 0, whole, take, register_checked_)) {
    return fail(open_failure(data_file::student, error, "read"));
  }
  return true;
}

void Importer::tell_progress(const CsvReader& reader, bool force) {
  if (!options_.progress) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_progress_ < progress_interval) return;
  last_progress_ = now;
  options_.progress({Progress::Stage::Reading, reader.bytes_read(), input_size_, rows_});
}

bool Importer::check_header(CsvReader& reader, CsvRecord& record) {
  // Blank lines before the header are passed over.
  bool found = false;
  while ((found = reader.next(record))) {
    if (record.fault != CsvFault::None || record.fields.size() > 1 || !record.fields[0].empty()) break;
  }
  if (reader.read_failed()) return false;
  if (std::optional<std::string> format = other_format(input_start_)) {
    report_.messages.push_back(report_.file_label + ": " + *format);
    ++report_.errors;
    return false;
  }
  if (!found) {
    report_.messages.push_back(
        report_.file_label +
        ": is empty; its first line must name the columns (admission-import --template "
        "prints a sample file)");
    ++report_.errors;
    return false;
  }
  if (record.fault == CsvFault::None || record.fault == CsvFault::TextAfterQuote) {
    choose_separator(reader, record);
  }
  std::vector<std::string> faults;
  if (record.fault == CsvFault::None) {
    if (std::optional<Header> header = read_header(record.fields, faults)) {
      header_ = *header;
      report_.separator = reader.separator();
      return true;
    }
  } else {
    faults.emplace_back("the header has a quote that is not closed as it should be");
  }
  for (const std::string& fault : faults) error(record.line, fault);
  return false;
}

// A spreadsheet saves CSV with the separator of its language: a comma, or a semicolon where the
// comma is the decimal sign, or a tab. The header line tells which: the one that splits it into
// the most column names, a comma when none splits it into more.
void Importer::choose_separator(CsvReader& reader, CsvRecord& record) {
  const auto known = [&record] { return record.fault == CsvFault::None ? known_columns(record.fields) : 0; };
  char best = reader.separator();
  std::size_t most = known();
  for (const char separator : separators) {
    if (separator == best || !reader.read_again(record, separator)) continue;
    if (const std::size_t found = known(); found > most) {
      most = found;
      best = separator;
    }
  }
  if (reader.separator() != best) reader.read_again(record, best);
}

void Importer::read_row(const CsvRecord& record, StudentRecord& work_area) {
  const std::uint64_t line = record.line;
  switch (record.fault) {
    case CsvFault::None: break;
    case CsvFault::TooLong:
      error(line, "a row longer than " + std::to_string(CsvReader::default_record_limit >> 20) +
                      " MiB; is this a CSV file? The file is not read further");
      return;
    case CsvFault::UnclosedQuote:
      error(line, field_name(record.fault_field) +
                      ": the quote that opens this field is never closed; the file is not read further");
      return;
    case CsvFault::TextAfterQuote:
      error(line, field_name(record.fault_field) +
                      ": text after the closing quote: " + shown_cell(record.fields[record.fault_field]) +
                      " (a quote inside a quoted field is written twice: \"\")");
      return;
  }
  // A blank line, or a row of empty cells as spreadsheets leave below a table, is passed over.
  if (record.fields[0].empty() &&
      std::all_of(record.fields.begin(), record.fields.end(), [](std::string_view f) { return f.empty(); })) {
    return;
  }
  ++report_.rows;
  if (record.fields.size() != header_.field_count) {
    std::string text = std::to_string(record.fields.size()) + " fields where the header has " +
                       std::to_string(header_.field_count);
    if (record.fields.size() > header_.field_count) {
      text += "; a name with a " + std::string(separator_name(report_.separator, false)) +
              " needs double quotes around it";
    }
    error(line, text);
    return;
  }
  bool good = import::read_row(header_, record.fields, work_area, row_,
                               options_.raw ? Cells::AsStored : Cells::Checked);
  std::array<std::int32_t, 2> further{};
  good = read_further_streams(header_, record.fields, work_area, further, row_) && good;
  if (good && (further[0] != 0 || further[1] != 0))
    further_.push_back({work_area.roll, further[0], further[1]});
  for (const std::string& fault : row_.faults) error(line, fault);
  if (!row_.warning.empty()) warning(line, row_.warning);
  for (const std::string& mark : row_.mark_warnings) warning(line, mark);
  if (checking_rolls_ && row_.roll_read) check_roll(work_area.roll, line);
  if (!good) return;
  ++report_.applicants;
  if (const Stream* stream = stream_of(work_area.preference)) {
    ++report_.per_stream[index_of(*stream)];
  } else {
    ++report_.without_stream;
  }
  // Once the file has an error nothing will be written; the rest is only checked.
  if (report_.errors == 0 && sink_ && !sink_->add(work_area)) {
    fail("cannot write a temporary file in this folder: " + sink_->error().reason() +
         "; nothing was imported");
  }
}

void Importer::read_rows() {
  CsvReader reader([this](char* into, std::size_t size, std::size_t& got) {
    if ((input_error_ = read_chunk(input_, into, size, got))) return false;
    if (options_.read) options_.read({into, got});
    if (input_start_.size() < 4)
      input_start_.append(into, std::min<std::size_t>(got, 4 - input_start_.size()));
    return true;
  });
  CsvRecord record;
  const bool header_good = check_header(reader, record);
  if (reader.read_failed()) {
    fail("cannot read " + options_.file + ": " + input_error_.reason());
    return;
  }
  if (!header_good) return;
  // The work area, as registration fills it: a zero record to start with.
  StudentRecord work_area{};
  while (!failed_ && reader.next(record)) {
    read_row(record, work_area);
    if (++rows_ % rows_between_clock_checks == 0) tell_progress(reader, false);
  }
  if (reader.read_failed()) fail("cannot read " + options_.file + ": " + input_error_.reason());
  name_first_lines();
  // The same file a second time, the usual slip: one line says so, rather than a line a row. A
  // single row whose roll is taken is more likely a roll mistyped, and is told as such.
  report_.imported_already = checking_rolls_ && report_.rows > 1 && rolls_registered_ == report_.rows;
}

// Rolls that another program registered while the file was read: the records added since the
// snapshot, or all of them when the register was replaced or shortened meanwhile. A register that
// cannot be read now leaves the check undone, and so the import too.
Importer::Meanwhile Importer::registered_meanwhile(const SharedFile& target) {
  const std::string cannot_read = "cannot read " + std::string(data_file::student) + ": ";
  FileIdentity identity;
  if (FileError error = identity_of(target.fd(), identity)) {
    fail(cannot_read + error.reason() + "; nothing was imported");
    return Meanwhile::Unreadable;
  }
  const bool same = identity == register_identity_ && target.size() >= register_checked_;
  std::vector<std::int32_t> taken;
  const auto take = [&](std::int32_t roll) {
    if (file_rolls_.contains(roll) && !register_rolls_.contains(roll)) taken.push_back(roll);
  };
  std::uint64_t read_to = 0;
  if (FileError error = read_rolls(target.fd(), same ? register_checked_ : 0, target.size(), take, read_to)) {
    fail(cannot_read + error.reason() + "; nothing was imported");
    return Meanwhile::Unreadable;
  }
  if (taken.empty()) return Meanwhile::Nothing;
  report_.duplicate_rolls = true;
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  // Each roll is told once, on the first line it is on.
  std::vector<bool> told(taken.size(), false);
  std::uint64_t rows_taken = 0;
  for (const RollOnLine& row : file_roll_lines_) {
    const auto found = std::lower_bound(taken.begin(), taken.end(), row.roll);
    if (found == taken.end() || *found != row.roll) continue;
    ++rows_taken;
    const auto k = static_cast<std::size_t>(found - taken.begin());
    if (told[k]) continue;
    told[k] = true;
    error(row.line,
          "roll: " + std::to_string(row.roll) + " was registered meanwhile, while this file was read");
  }
  report_.imported_already = report_.rows > 1 && rolls_registered_ + rows_taken == report_.rows;
  return Meanwhile::Registered;
}

// Copies of a new register that an import stopped between naming and renaming left beside it.
void Importer::tell_left_links(bool remove) {
  for (const std::string& name : left_links(data_file::student, remove)) {
    constexpr std::string_view what =
        " is a whole copy of a new register that an import stopped before it took the register's place";
    std::string notice = remove ? "removed " + name + ", which" : name;
    notice += what;
    if (!remove) notice += "; an import would remove it";
    report_.notices.push_back(std::move(notice));
  }
}

void Importer::commit() {
  if (!sink_->finish()) {
    fail("cannot write a temporary file in this folder: " + sink_->error().reason() +
         "; nothing was imported");
    return;
  }
  SharedFile target;
  // A register about to be replaced need not have its last record mended first.
  if (FileError error =
          target.open(data_file::student, options_.new_register ? 0 : record_size, options_.waiting)) {
    const JournalFinding& journal = target.journal_finding();
    if (journal.outcome == JournalFinding::Outcome::Refused) {
      // Nothing goes in behind a journal that could not be resolved.
      fail(std::string(
               "cannot write student: student.appending, the journal of an import that was cut short, ") +
           (journal.untrusted ? "belongs to a user who may not write student"
                              : "cannot be used (" + journal.error.reason() + ")") +
           "; nothing was imported (its owner undoes it by importing or registering once in this folder)");
    } else {
      fail(open_failure(data_file::student, error, "write") + "; nothing was imported");
    }
    return;
  }
  const std::string name = data_file::student;
  if (target.journal_finding().outcome == JournalFinding::Outcome::LeftLonger) {
    report_.notices.push_back(
        "student.appending tells of an import that was cut short, but student goes on " +
        std::to_string(target.journal_finding().past_end) +
        " bytes past where that import would have ended, so nothing was removed");
  }
  if (target.undone_bytes() > 0 && !options_.new_register) {
    report_.notices.assign(1, name + " held " + std::to_string(target.undone_bytes()) +
                                  " bytes of an import that was cut short; they were removed");
  }
  if (target.torn_bytes() > 0) {
    report_.notices.push_back(name + " ended in " + std::to_string(target.torn_bytes()) +
                              " bytes of a partial record; they were removed");
  }
  // Under the register's lock, so that no other import is between naming its copy and renaming it.
  tell_left_links(true);
  if (checking_rolls_ && !options_.new_register) {
    switch (registered_meanwhile(target)) {
      case Meanwhile::Nothing: break;
      case Meanwhile::Registered: report_.outcome = Outcome::Refused; return;
      case Meanwhile::Unreadable: return;
    }
  }
  // Into an empty register the new records go as a file of their own, renamed into its place.
  const bool replacing = options_.new_register || target.size() == 0;
  if (!replacing) {
    if (std::optional<std::string> blocked = journal_blocked()) {
      fail(*blocked);
      return;
    }
  }
  // The choices go first, under the register's lock: should the register then not be written,
  // choices of rolls it does not hold are never read.
  if (!store_further_choices()) return;
  if (options_.progress) options_.progress({Progress::Stage::Writing, 0, 0, report_.applicants});
  bool refused = false;
  const auto keep = [&] {
    refused = options_.still_wanted && !options_.still_wanted();
    return !refused;
  };
  report_.replaced = options_.new_register ? target.size() / record_size : 0;
  FileError error = replacing ? target.replace(temporary_.fd(), sink_->length(), keep)
                              : target.append(temporary_.fd(), sink_->length(), keep);
  if (refused) {
    report_.outcome = Outcome::Interrupted;
  } else if (error) {
    fail("cannot write " + name + ": " + error.reason() + "; nothing was imported");
  } else {
    report_.outcome = Outcome::Imported;
  }
}

bool Importer::store_further_choices() {
  if (further_.empty() && !options_.new_register) return true;
  std::vector<offers::ChoiceRecord> choices;
  if (std::string problem = offers::load_choices(choices); !problem.empty())
    return fail(problem + "; nothing was imported"), false;
  if (choices.empty() && further_.empty()) return true;
  // A new register starts its choices afresh; otherwise those of other rolls are kept.
  if (options_.new_register) choices.clear();
  for (const offers::ChoiceRecord& record : further_) offers::set_choices(choices, record);
  if (FileError error = offers::save_choices(choices)) {
    return fail(std::string("cannot write ") + offers::offer_file::choices + ": " + error.reason() +
                "; nothing was imported"),
           false;
  }
  report_.further_choices = further_.size();
  return true;
}

Report Importer::run() {
  checking_rolls_ = !options_.allow_duplicate_rolls;
  if (!open_input()) return report_;
  // A row of a spreadsheet's CSV takes some 60 bytes: room for the file's rolls to start with.
  if (checking_rolls_) file_roll_lines_.reserve(static_cast<std::size_t>(input_size_ / 56));
  if (!take_register_snapshot()) return report_;
  if (!options_.dry_run) {
    Opened temporary = open_anonymous_file(".");
    if (temporary.error) {
      fail("cannot create a temporary file in this folder: " + temporary.error.reason());
      return report_;
    }
    temporary_ = std::move(temporary.file);
    sink_.emplace(temporary_.fd());
  }
  read_rows();
  if (failed_) return report_;
  if (report_.errors > 0) {
    report_.outcome = Outcome::Refused;
    return report_;
  }
  if (options_.dry_run) {
    report_.outcome = Outcome::Checked;
    return report_;
  }
  commit();
  return report_;
}

}  // namespace

std::string_view separator_name(char separator, bool plural) {
  switch (separator) {
    case ';': return plural ? "semicolons" : "semicolon";
    case '\t': return plural ? "tabs" : "tab";
    default: return plural ? "commas" : "comma";
  }
}

// Too little memory for the buffers, the roll sets or the thread that writes the temporary file
// ends the import before anything is written: every write to the register is made without
// taking memory, so an exception never leaves the register part way changed.
Report run_import(const Options& options) {
  std::string failure;
  try {
    return Importer(options).run();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::resource_unavailable_try_again &&
        error.code() != std::errc::not_enough_memory) {
      failure = error.what();
    }
  }
  Report report;
  report.file_label = options.file == "-" ? "standard input" : options.file;
  report.failure = failure.empty()
                       ? "not enough memory to import " + report.file_label + "; nothing was imported"
                       : "cannot import " + report.file_label + ": " + failure + "; nothing was imported";
  return report;
}

}  // namespace admission::import
