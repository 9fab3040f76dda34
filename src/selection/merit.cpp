// The merit list: the eligibility file ranked into the merit file, then shown card by card.
#include "selection/merit.h"

#include <cstdint>
#include <vector>

#include "records/records.h"
#include "selection/merit_rank.h"
#include "selection/paging.h"
#include "shell/console.h"

namespace admission {

void build_merit_list(const char* eligibility_file, const char* merit_file) {
  // The merit file is emptied first, so that a stale ranking never outlives its rebuild.
  DataFile merit(merit_file, FileMode::WriteTruncate, Writes::Batched);
  DataFile eligible(eligibility_file, FileMode::ReadExisting);
  const std::vector<StudentRecord> table = read_whole_records(eligible);

  write_text("\nNo of Eligible Students  = ");
  write_number(static_cast<std::int32_t>(table.size()));
  write_text("\n");

  for (std::uint32_t position : merit_order(percentages_of(table))) {
    merit.write_record(&table[position], sizeof(StudentRecord));
  }
  merit.close();
  eligible.close();
}

void show_merit_list() {
  constexpr std::string_view rule = "\n****************************************";
  write_text(rule);
  write_text(rule);
  write_text("\n    M E R I T  L I S T");
  write_text("\n    ==================");
  write_text("\n\tEnter 1 for MERIT LIST SCIENCE ");
  write_text("\n\tEnter 2 for MERIT LIST COMMERCE ");
  write_text("\n\tEnter 3 for MERIT LIST ARTS \t");
  write_text(rule);
  write_text(rule);
  std::optional<std::int32_t> choice = read_number();
  if (!choice) return;
  const Stream* stream = stream_of(*choice);
  if (stream == nullptr) return;
  build_merit_list(stream->eligibility_file, stream->merit_file);
  page_through(stream->merit_file, "\n\t Continue (y/n)?");
}

}  // namespace admission
