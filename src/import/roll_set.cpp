// The roll table: Fibonacci hashing spreads rolls that come in runs (1, 2, 3, ...) over the table,
// and linear probing keeps each search within a cache line or two.
#include "import/roll_set.h"

#include <bit>

namespace admission::import {

std::size_t RollSet::slot_of(std::int32_t roll) const {
  const auto key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(roll));
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
}

void RollSet::grow(std::size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{0, 0});
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
  const std::size_t mask = slots - 1;
  for (const Slot& slot : old) {
    if (slot.where == 0) continue;
    std::size_t at = slot_of(slot.roll);
    while (slots_[at].where != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void RollSet::reserve(std::size_t count) {
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(2 * count, 16));
  if (wanted > slots_.size()) grow(wanted);
}

std::uint32_t RollSet::insert(std::int32_t roll, std::uint32_t where) {
  if (2 * (size_ + 1) > slots_.size()) grow(std::max<std::size_t>(16, 2 * slots_.size()));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = slot_of(roll);; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.where == 0) {
      slot = {roll, where};
      ++size_;
      return 0;
    }
    if (slot.roll == roll) return slot.where;
  }
}

std::uint32_t RollSet::find(std::int32_t roll) const {
  if (slots_.empty()) return 0;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = slot_of(roll);; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.where == 0) return 0;
    if (slot.roll == roll) return slot.where;
  }
}

}  // namespace admission::import
