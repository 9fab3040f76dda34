// Merit ranking of one stream's applicants: percentage, highest first, with ties placed
// exactly where the office's exchange ranking has always placed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/records.h"

namespace admission {

// Positions in file order, listed in merit order: result[k] is the file position of the record ranked k.
// The order is the one produced by the exchange ranking
//   for i < n: for j > i: if percentage[i] < percentage[j]: exchange i and j
// but computed in O(n log n). Tables of 2^32 records or more are rejected with std::length_error.
std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages);

// Rearranges `table` so that table[k] becomes the record that was at order[k].
// `order` must be a permutation of the table's positions (as merit_order returns).
template <class Record>
void apply_merit_order(std::vector<Record>& table, std::span<const std::uint32_t> order) {
  std::vector<Record> ranked;
  ranked.reserve(order.size());
  for (const std::uint32_t pos : order) ranked.push_back(table[pos]);
  table.swap(ranked);
}

// The percentage of each applicant of the table, in the table's order: what merit_order ranks.
inline std::vector<std::int32_t> percentages_of(std::span<const StudentRecord> table) {
  std::vector<std::int32_t> percentages;
  percentages.reserve(table.size());
  for (const StudentRecord& record : table) percentages.push_back(percentage(record));
  return percentages;
}

// Puts a whole table of applicants (in file order) into merit order.
inline void rank_by_merit(std::vector<StudentRecord>& table) {
  apply_merit_order(table, merit_order(percentages_of(table)));
}

namespace detail {

// How each percentage class's queue is resolved. `Automatic` picks per class by cost; the other
// two force one method so that both can be checked against the exchange ranking.
enum class QueueMethod { Automatic, Replay, Slots };

std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages, QueueMethod method);

}  // namespace detail
}  // namespace admission
