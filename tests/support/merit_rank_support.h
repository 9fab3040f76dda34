// Whole tables put into merit order, for the tests and the benchmarks that check the ranking.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "records/records.h"
#include "selection/merit_rank.h"

namespace admission {

// Rearranges `table` so that table[k] becomes the record that was at order[k].
// `order` must be a permutation of the table's positions (as merit_order returns).
template <class Record>
void apply_merit_order(std::vector<Record>& table, std::span<const std::uint32_t> order) {
  std::vector<Record> ranked;
  ranked.reserve(order.size());
  for (const std::uint32_t pos : order) ranked.push_back(table[pos]);
  table.swap(ranked);
}

// The percentage of each applicant of the table, in the table's order.
inline std::vector<std::int32_t> percentages_of(std::span<const StudentRecord> table) {
  std::vector<std::int32_t> percentages;
  percentages.reserve(table.size());
  for (const StudentRecord& record : table) percentages.push_back(percentage(record));
  return percentages;
}

// Puts a whole table of applicants (in file order) into merit order.
inline void rank_by_merit(std::vector<StudentRecord>& table) {
  const PositionBuffer order = merit_order(table);
  apply_merit_order(table, order.span());
}

}  // namespace admission
