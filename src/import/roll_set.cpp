// The roll set. Blocks are spread over the table by Fibonacci hashing; the rolls of a run fill one
// block after another, so that the same slot serves 64 of them in a row.
#include "import/roll_set.h"

#include <algorithm>

namespace admission::import {
namespace {

constexpr unsigned block_bits = 6;  // 64 rolls a block

std::uint32_t block_of(std::int32_t roll) { return static_cast<std::uint32_t>(roll) >> block_bits; }
std::uint64_t bit_of(std::int32_t roll) {
  return std::uint64_t{1} << (static_cast<std::uint32_t>(roll) & 63);
}

}  // namespace

std::size_t RollSet::slot_of(std::uint32_t block) const {
  return static_cast<std::size_t>((block * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
}

void RollSet::grow(std::size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{0, 0});
  mask_ = slots - 1;
  for (const Slot& slot : old) {
    if (slot.block == 0) continue;
    std::size_t at = slot_of(slot.block - 1);
    while (slots_[at].block != 0) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

bool RollSet::insert(std::int32_t roll) {
  if (2 * (blocks_ + 1) > slots_.size()) grow(std::max<std::size_t>(64, 2 * slots_.size()));
  const std::uint32_t block = block_of(roll);
  for (std::size_t at = slot_of(block);; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.block == 0) {
      slot = {block + 1, bit_of(roll)};
      ++blocks_;
      return true;
    }
    if (slot.block == block + 1) {
      const bool fresh = (slot.bits & bit_of(roll)) == 0;
      slot.bits |= bit_of(roll);
      return fresh;
    }
  }
}

bool RollSet::contains(std::int32_t roll) const {
  if (slots_.empty()) return false;
  const std::uint32_t block = block_of(roll);
  for (std::size_t at = slot_of(block);; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.block == 0) return false;
    if (slot.block == block + 1) return (slot.bits & bit_of(roll)) != 0;
  }
}

}  // namespace admission::import
