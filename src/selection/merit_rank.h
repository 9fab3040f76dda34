// Merit ranking of one stream's applicants: percentage, highest first, with ties placed
// exactly where the office's exchange ranking has always placed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "records/records.h"

namespace admission {

// Positions of a table, owned without being zeroed first: at ten million records every pass over
// memory that is not needed shows. A failed allocation throws std::bad_alloc.
class PositionBuffer {
 public:
  PositionBuffer() = default;
  explicit PositionBuffer(std::size_t size);
  // Takes over `size` positions held in memory from std::malloc.
  PositionBuffer(std::uint32_t* adopted, std::size_t size) : data_(adopted), size_(size) {}

  std::uint32_t* data() { return data_.get(); }
  const std::uint32_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::uint32_t& operator[](std::size_t k) { return data_[k]; }
  std::uint32_t operator[](std::size_t k) const { return data_[k]; }
  std::span<std::uint32_t> span() { return {data(), size_}; }
  std::span<const std::uint32_t> span() const { return {data(), size_}; }

 private:
  struct Free {
    void operator()(std::uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint32_t[], Free> data_;
  std::size_t size_ = 0;
};

// The merit order of a table: positions()[k] is the file position of the record ranked k.
// The order is the one produced by the exchange ranking
//   for i < n: for j > i: if percentage[i] < percentage[j]: exchange i and j
// but computed in O(n log n) time and in about 9 bytes a record beside the table.
// Tables of 2^32 records or more are rejected with std::length_error; std::bad_alloc when the
// memory for the ranking cannot be had.
PositionBuffer merit_order(std::span<const StudentRecord> table);
std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages);

// Calls visit(record) for each record of `table` in the order of `positions`, fetching records a
// little ahead so that the jumps through a large table do not wait on memory one at a time.
template <class Visit>
void for_each_in_order(std::span<const StudentRecord> table, std::span<const std::uint32_t> positions,
                       Visit&& visit) {
  constexpr std::size_t ahead = 16;
  const std::size_t count = positions.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + ahead < count) {
      const char* next = reinterpret_cast<const char*>(&table[positions[k + ahead]]);
      __builtin_prefetch(next);
      __builtin_prefetch(next + sizeof(StudentRecord) - 1);
    }
    visit(table[positions[k]]);
  }
}

namespace detail {

// How each percentage class's queue is resolved. `Automatic` picks per class by cost; the other
// two force one method so that both can be checked against the exchange ranking.
enum class QueueMethod { Automatic, Replay, Slots };

std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages, QueueMethod method);

}  // namespace detail
}  // namespace admission
