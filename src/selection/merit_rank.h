// The merit ranking: percentages highest first, ties in the order the exchange ranking leaves them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace admission {

// Positions in file order, listed in merit order: result[k] is the file position of the record ranked k.
std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages);

}  // namespace admission
