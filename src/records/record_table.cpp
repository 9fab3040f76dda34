// The memory of a record table: mapped directly rather than taken from the heap.
#include "records/record_table.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace admission {
namespace {

constexpr std::size_t small_page = std::size_t{4} * 1024;
constexpr std::size_t huge_page = std::size_t{2} * 1024 * 1024;

}  // namespace

RecordTable::~RecordTable() {
  if (records_ != nullptr) munmap(records_, mapped_);
}

RecordTable::RecordTable(RecordTable&& other) noexcept
    : records_(std::exchange(other.records_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

RecordTable& RecordTable::operator=(RecordTable&& other) noexcept {
  if (this != &other) {
    if (records_ != nullptr) munmap(records_, mapped_);
    records_ = std::exchange(other.records_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void RecordTable::reserve_bytes(std::size_t bytes) {
  if (bytes <= mapped_) return;
  // Mapped directly, so that a table that grows moves its pages rather than copies them, and large
  // ones in huge pages: a tenth of the page faults of a read into fresh memory.
  const std::size_t unit = bytes >= huge_page ? huge_page : small_page;
  const std::size_t size = (bytes + unit - 1) / unit * unit;
  void* memory = records_ == nullptr
                     ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                     : mremap(records_, mapped_, size, MREMAP_MAYMOVE);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  if (unit == huge_page) static_cast<void>(madvise(memory, size, MADV_HUGEPAGE));
  records_ = static_cast<StudentRecord*>(memory);
  mapped_ = size;
}

}  // namespace admission
