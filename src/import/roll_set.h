// The rolls already taken, for refusing a roll that repeats: each with where it was first met,
// held in an open-addressing table of 8 bytes a slot that is never more than half full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace admission::import {

class RollSet {
 public:
  // Where a roll stands: on a line of the file, or in the register.
  static constexpr std::uint32_t in_register = 0xFFFFFFFF;

  // Room for count rolls without growing.
  void reserve(std::size_t count);
  // Records roll as met at `where` (a line, or in_register), unless it was met already: then the
  // place it was first met, and nothing changes.
  std::uint32_t insert(std::int32_t roll, std::uint32_t where);
  // Where roll was first met, or 0 when it never was.
  std::uint32_t find(std::int32_t roll) const;
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::int32_t roll;
    std::uint32_t where;  // 0 for an empty slot
  };
  std::size_t slot_of(std::int32_t roll) const;
  void grow(std::size_t slots);

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace admission::import
