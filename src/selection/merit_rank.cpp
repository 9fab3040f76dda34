// Interim ranking by the exchange procedure itself, until the fast exact ranking lands.
#include "selection/merit_rank.h"

#include <numeric>
#include <utility>

namespace admission {

std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages) {
  std::vector<std::uint32_t> order(percentages.size());
  std::iota(order.begin(), order.end(), 0u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      if (percentages[order[i]] < percentages[order[j]]) std::swap(order[i], order[j]);
    }
  }
  return order;
}

}  // namespace admission
