// The merit list: the eligibility file ranked into the merit file, then shown card by card.
#include "selection/merit.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "history/history.h"
#include "records/data_file.h"
#include "records/file_replacement.h"
#include "records/record_table.h"
#include "records/records.h"
#include "records/signals.h"
#include "selection/merit_rank.h"
#include "selection/paging.h"
#include "shell/console.h"
#include "shell/session.h"

namespace admission {
namespace {

// The eligibility file's records and their merit order.
struct RankedTable {
  RecordTable table;
  PositionBuffer order;
};

std::optional<RankedTable> rank_file(const char* eligibility_file) {
  try {
    RankedTable ranked;
    DataFile eligible(eligibility_file, FileMode::ReadExisting);
    ranked.table = eligible.read_to_end();
    ranked.order = merit_order(ranked.table.records());
    return ranked;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {  // more records than positions can count
  }
  if (const auto& report = session().report_memory_shortage) report("rank " + std::string(eligibility_file));
  return std::nullopt;
}

// Writes the table in merit order, gathered into batches of whole records.
void write_ranked(const RankedTable& ranked, FileReplacement& merit) {
  constexpr std::size_t batch_records = 1260;  // about 64 KiB
  const auto batch = std::make_unique_for_overwrite<StudentRecord[]>(batch_records);
  std::size_t held = 0;
  for_each_in_order(ranked.table.records(), ranked.order.span(), [&](const StudentRecord& record) {
    batch[held++] = record;
    if (held == batch_records) {
      merit.write_records(batch.get(), held, sizeof(StudentRecord));
      held = 0;
    }
  });
  merit.write_records(batch.get(), held, sizeof(StudentRecord));
}

}  // namespace

bool build_merit_list(const char* eligibility_file, const char* merit_file) {
  // Ranked before the merit file is touched, so that a ranking that cannot be done leaves the last
  // merit file whole.
  const std::optional<RankedTable> ranked = rank_file(eligibility_file);
  if (!ranked) return false;

  write_text("\nNo of Eligible Students  = ");
  write_number(static_cast<std::int32_t>(ranked->table.size()));
  write_text("\n");

  // The ranking goes to a new file that takes the merit file's place only when it is whole and on
  // disk: whatever stops it on the way leaves the last merit file as it was, for the paging too.
  FileReplacement merit(merit_file);
  if (merit.refused()) return true;  // told of as a file that cannot be written
  write_ranked(*ranked, merit);
  FileError error = merit.finish();
  if (!error) {
    const FatalSignalsHeld held;
    error = merit.name_beside();
    if (!error) error = merit.put_in_place();
  }
  if (error) {
    tell_failure_note("cannot write " + std::string(merit_file) + ": " + error.reason() + "; " + merit_file +
                      " is left as it was");
    return true;
  }
  sync_folder_of(merit_file);
  history::merit_list_made(merit_file, ranked->table.size());
  return true;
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
  if (!build_merit_list(stream->eligibility_file, stream->merit_file)) return;
  page_through(stream->merit_file, "\n\t Continue (y/n)?");
}

}  // namespace admission
