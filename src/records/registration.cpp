// Registration: applicants typed at the console, stored in the student file before anything that
// follows them is shown and before the program waits for the next answer, so that nothing typed
// is lost when the program is stopped at a prompt.
#include "records/registration.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "records/data_file.h"
#include "records/records.h"
#include "records/register_rolls.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {
namespace {

constexpr std::int32_t new_creation = 1;

constexpr std::string_view preference_block[] = {
    "==================STREAM  PREFERED?================ \n",
    "\t",
    "[1] for SCIENCE\n",
    "\t",
    "[2] for COMMERCE\n",
    "\t",
    "[3] for ARTS ",
    "\n================================================= \n\tENTER PREFERENCE CODE : ",
};

struct MarkPrompt {
  std::string_view text;
  std::int32_t StudentRecord::*field;
};

constexpr MarkPrompt number_prompts[] = {
    {"\n\nEnter  the roll of the  student  :  ", &StudentRecord::roll},
    {"\n\nEnter  marks in eng  :  ", &StudentRecord::eng},
    {"\n\nEnter  marks in math  :  ", &StudentRecord::math},
    {"\n\nEnter  marks in science  :  ", &StudentRecord::science},
    {"\n\nEnter  marks in sst  :  ", &StudentRecord::sst},
    {"\n\nEnter  marks in language  :  ", &StudentRecord::language},
};

// Text typed by someone, as a note on standard error shows it: control bytes as \xNN, so that
// none reaches the terminal.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// The name is the whole line typed after its prompt: what the previous answer left on its line
// is passed over first.
bool read_name(StudentRecord& record) {
  std::string left_over;
  if (!read_line(left_over)) return false;
  std::string line;
  if (!read_line(line)) return false;
  // Zeros after the name, never the tail of the applicant typed before; and the name only up to a
  // zero byte typed in it, which is where every reader stops.
  std::fill(std::begin(record.name), std::end(record.name), '\0');
  const std::string_view typed = std::string_view(line).substr(0, line.find('\0'));
  if (store_name(typed, record) < typed.size()) {
    tell_note("the name is cut to fit its 19 bytes: \"" + shown(name_of(record)) + "\"");
  }
  return true;
}

// The applicants typed and not yet stored: a script piped in whole has them appended together,
// up to a batch at a time, with one hold of the register's lock and one write, where the lock, the
// look at the register's name and journal and the write for each of them would cost several
// times as much. They are stored, and then their history entries written, before the console
// hands anything on to the screen or waits for an answer (the console calls flush() then), when a
// batch is full, and when the registration ends: at a terminal each applicant is still on file
// before the next prompt shows, and a program killed loses only applicants whose screens had not
// gone out, from the register and the history alike.
class PendingApplicants {
 public:
  PendingApplicants(DataFile& file, RegisterRolls& rolls)
      : file_(file), rolls_(rolls), hook_(&PendingApplicants::flush_hook, this) {}
  ~PendingApplicants() { flush(); }
  PendingApplicants(const PendingApplicants&) = delete;
  PendingApplicants& operator=(const PendingApplicants&) = delete;

  void add(const StudentRecord& record) {
    held_.push_back(record);
    // Where its screen ends, for a failure to store it to be told right there.
    screen_ends_.push_back(held_output_size());
    if (held_.size() >= batch) flush();
  }

  // The name of the first applicant who holds roll: in the register, or else among those held.
  std::optional<std::string> holder_of(std::int32_t roll) {
    if (std::optional<std::string> holder = rolls_.holder_of(roll)) return holder;
    for (const StudentRecord& record : held_) {
      if (record.roll == roll) return std::string(name_of(record));
    }
    return std::nullopt;
  }

  void flush() {
    // Telling of a failed write flushes the console, which calls this again.
    if (flushing_ || held_.empty()) return;
    flushing_ = true;
    std::size_t stored = 0;
    {
      // A failure is told after the screen of the first applicant it kept out, as it would have
      // been had each been stored alone.
      const HandOnOnlyBefore told_there(&PendingApplicants::first_unstored_screen_end, this);
      stored = file_.append_records(held_.data(), held_.size(), sizeof(StudentRecord));
    }
    history::applicants_registered({held_.data(), stored});
    rolls_.stored(held_.data(), stored);
    held_.clear();
    screen_ends_.clear();
    flushing_ = false;
  }

 private:
  static constexpr std::size_t batch = 64;
  static void flush_hook(void* pending) { static_cast<PendingApplicants*>(pending)->flush(); }
  // While the held applicants are appended: where the screen of the first that the append has not
  // put in the file ends.
  static std::size_t first_unstored_screen_end(const void* pending) {
    const auto& self = *static_cast<const PendingApplicants*>(pending);
    const std::size_t first =
        std::min(self.file_.last_appended() / sizeof(StudentRecord), self.held_.size() - 1);
    return self.screen_ends_[first];
  }

  DataFile& file_;
  RegisterRolls& rolls_;
  std::vector<StudentRecord> held_;
  std::vector<std::size_t> screen_ends_;  // of each applicant held, in the console's held output
  bool flushing_ = false;
  BeforeOutput hook_;
};

// The notes on a value stored as typed that will not do what the clerk may think, told as it is
// stored, so that the line follows the prompt it is about.
void note_roll(std::int32_t roll, PendingApplicants& pending) {
  if (!session().report_note) return;
  if (const std::optional<std::string> holder = pending.holder_of(roll)) {
    tell_note("roll " + std::to_string(roll) + " is already in the register, for " + shown(*holder) +
              "; it is stored all the same");
  }
}

void note_mark(std::string_view prompt, std::int32_t mark) {
  if (mark >= 0 && mark <= 100) return;
  // The subject as its prompt names it: "eng" of "Enter  marks in eng  :  ".
  constexpr std::string_view before = "marks in ";
  const std::size_t at = prompt.find(before) + before.size();
  const std::string_view subject = prompt.substr(at, prompt.find(' ', at) - at);
  tell_note("the mark " + std::to_string(mark) + " in " + std::string(subject) +
            " is outside 0 to 100; it is stored as typed");
}

void note_preference(std::int32_t preference) {
  if (stream_of(preference) != nullptr) return;
  tell_note("preference code " + std::to_string(preference) +
            " is not 1, 2 or 3: no stream will be allotted");
}

// Fills the work area with one applicant; false when the input ended before its preference.
bool read_applicant(StudentRecord& record, PendingApplicants& pending) {
  write_text("\nEnter  the  name of the  student  :  ");
  if (!read_name(record)) return false;
  for (const MarkPrompt& prompt : number_prompts) {
    write_text(prompt.text);
    std::optional<std::int32_t> value = read_number();
    if (!value) return false;
    record.*prompt.field = *value;
    if (prompt.field == &StudentRecord::roll) {
      note_roll(*value, pending);
    } else {
      note_mark(prompt.text, *value);
    }
  }
  for (std::string_view text : preference_block) write_text(text);
  std::optional<std::int32_t> preference = read_number();
  if (!preference) return false;
  record.preference = *preference;
  note_preference(*preference);
  record.stream = code(StreamCode::NotAssigned);
  return true;
}

}  // namespace

void register_students() {
  write_text(
      "\nWhat do u want --\n\n\n\n\n\tCreate  a new student information  file or Append to the existing "
      "file?\n\n\t(press 1 for new creation and 2 for appending)");
  std::optional<std::int32_t> choice = read_number();
  if (!choice) return;
  clear_screen();
  // A new register is emptied once, and each applicant then goes to the end of the file as it
  // is at that moment: applicants another copy appends meanwhile are kept, never written over.
  DataFile file(data_file::student,
                *choice == new_creation ? FileMode::EmptyThenAppend : FileMode::WriteAppend);
  if (*choice == new_creation) history::register_started_anew(data_file::student, file.kept_as());
  StudentRecord& record = session().work_area;
  RegisterRolls rolls;
  PendingApplicants pending(file, rolls);
  for (;;) {
    if (!read_applicant(record, pending)) return;
    pending.add(record);
    // A stray character after the code goes with the line end; more stay for the answer below.
    consume_line_end();
    if (console_input_ended()) return;
    write_text("\n\tEnter More Student ? (y/n)");
    std::optional<char> answer = read_answer();
    if (!answer || *answer == 'n') return;
  }
}

}  // namespace admission
