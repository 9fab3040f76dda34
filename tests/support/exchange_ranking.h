// The exchange ranking exactly as the office defines it, for the tests: the oracle that every
// faster computation of the merit order must agree with.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace admission {

// Quadratic on purpose: whole entries are exchanged, and only a strictly higher percentage
// displaces the one held at i. Returns the file positions in merit order.
inline std::vector<std::uint32_t> exchange_ranking(const std::vector<std::int32_t>& percentages) {
  struct Entry {
    std::int32_t percentage;
    std::uint32_t pos;
  };
  std::vector<Entry> table;
  table.reserve(percentages.size());
  for (std::size_t k = 0; k < percentages.size(); ++k)
    table.push_back({percentages[k], static_cast<std::uint32_t>(k)});
  const std::size_t count = table.size();
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (table[i].percentage < table[j].percentage) std::swap(table[i], table[j]);
    }
  }
  std::vector<std::uint32_t> order;
  order.reserve(count);
  for (const Entry& e : table) order.push_back(e.pos);
  return order;
}

}  // namespace admission
