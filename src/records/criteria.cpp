// The admission criteria. The criteria file is never created here: an office that wants the
// criteria kept across runs makes an empty "criteria" file once, and every entry fills it.
#include "records/criteria.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/console.h"

namespace admission {
namespace {

struct CriteriaPrompt {
  std::string_view text;
  std::int32_t CriteriaRecord::*field;
};

constexpr CriteriaPrompt criteria_prompts[] = {
    {"\nEnter  the  required marks for SCIENCE stream(in percentage)", &CriteriaRecord::sc_marks},
    {"\nEnter  No. of Seats for SCIENCE stream", &CriteriaRecord::sc_seats},
    {"\nEnter  the  required marks for COMMERCE stream(in percentage)", &CriteriaRecord::com_marks},
    {"\nEnter  No. of Seats for COMMERCE stream", &CriteriaRecord::com_seats},
    {"\nEnter  the  required marks for ARTS stream(in percentage)", &CriteriaRecord::art_marks},
    {"\nEnter  No. of Seats for ARTS stream", &CriteriaRecord::art_seats},
};

// The allotment pass under way, if any, and the criteria file it holds open once found.
struct PassState {
  bool active = false;
  std::optional<DataFile> file;
};

PassState& pass() {
  static PassState state;
  return state;
}

}  // namespace

CriteriaPass::CriteriaPass() { pass().active = true; }

CriteriaPass::~CriteriaPass() {
  pass().file.reset();
  pass().active = false;
}

CriteriaRecord& current_criteria() {
  static CriteriaRecord criteria{};
  return criteria;
}

void enter_criteria() {
  DataFile file(data_file::criteria, FileMode::ReadWriteExisting);
  CriteriaRecord& criteria = current_criteria();
  for (const CriteriaPrompt& prompt : criteria_prompts) {
    write_text(prompt.text);
    std::optional<std::int32_t> value = read_number();
    // Cut short by the end of the input: the values typed so far count for this run only.
    if (!value) return;
    criteria.*prompt.field = *value;
  }
  file.write_record(&criteria, sizeof criteria);
}

void load_criteria() {
  if (!pass().active) {
    DataFile file(data_file::criteria, FileMode::ReadExisting);
    file.read_record(&current_criteria(), sizeof(CriteriaRecord));
    return;
  }
  std::optional<DataFile>& file = pass().file;
  if (!file || !file->is_open()) file.emplace(data_file::criteria, FileMode::ReadExisting);
  file->reread_first_record(&current_criteria(), sizeof(CriteriaRecord));
}

void show_criteria() {
  load_criteria();
  const CriteriaRecord& criteria = current_criteria();
  write_text("\n Sc : ");
  write_number(criteria.sc_marks);
  write_text("\n Com : ");
  write_number(criteria.com_marks);
  write_text("\n Arts : ");
  write_number(criteria.art_marks);
}

}  // namespace admission
