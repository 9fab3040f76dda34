// Registration: applicants typed at the console, each stored in the student file as soon as its
// preference is known, so that nothing typed is lost when the program is stopped at a prompt.
#include "records/registration.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "history/history.h"
#include "records/data_file.h"
#include "records/records.h"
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
  store_name(std::string_view(line).substr(0, line.find('\0')), record);
  return true;
}

// Fills the work area with one applicant; false when the input ended before its preference.
bool read_applicant(StudentRecord& record) {
  write_text("\nEnter  the  name of the  student  :  ");
  if (!read_name(record)) return false;
  for (const MarkPrompt& prompt : number_prompts) {
    write_text(prompt.text);
    std::optional<std::int32_t> value = read_number();
    if (!value) return false;
    record.*prompt.field = *value;
  }
  for (std::string_view text : preference_block) write_text(text);
  std::optional<std::int32_t> preference = read_number();
  if (!preference) return false;
  record.preference = *preference;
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
  if (*choice == new_creation) history::register_started_anew(data_file::student);
  // A new register is emptied once, and each applicant then goes to the end of the file as it
  // is at that moment: applicants another copy appends meanwhile are kept, never written over.
  DataFile file(data_file::student,
                *choice == new_creation ? FileMode::EmptyThenAppend : FileMode::WriteAppend);
  StudentRecord& record = session().work_area;
  const history::RegistrationRun run;
  for (;;) {
    if (!read_applicant(record)) return;
    file.write_record(&record, sizeof record);
    if (!file.failed()) history::applicant_registered(record);
    // A stray character after the code goes with the line end; more stay for the answer below.
    consume_line_end();
    if (console_input_ended()) return;
    write_text("\n\tEnter More Student ? (y/n)");
    std::optional<char> answer = read_answer();
    if (!answer || *answer == 'n') return;
  }
}

}  // namespace admission
