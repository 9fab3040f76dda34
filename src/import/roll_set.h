// A set of rolls, for refusing a roll that repeats. Rolls are kept as bits in blocks of 64
// consecutive rolls, and blocks in an open-addressing table that is never more than half full, so
// that the runs of rolls a school hands out (1001, 1002, ...) take little room and little time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace admission::import {

class RollSet {
 public:
  // Adds roll; false when it was there already.
  bool insert(std::int32_t roll);
  bool contains(std::int32_t roll) const;

 private:
  struct Slot {
    std::uint32_t block;  // the block's number plus one; 0 for an empty slot
    std::uint64_t bits;   // which of the block's 64 rolls are in
  };
  std::size_t slot_of(std::uint32_t block) const;
  void grow(std::size_t slots);

  std::vector<Slot> slots_;
  std::size_t blocks_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace admission::import
