// Records read whole from a file, in memory taken at the file's size and filled by the read itself,
// never zeroed or copied first: ten million records are 520 MB.
#pragma once

#include <cstddef>
#include <span>

#include "records/records.h"

namespace admission {

class RecordTable {
 public:
  RecordTable() = default;
  ~RecordTable();
  RecordTable(RecordTable&& other) noexcept;
  RecordTable& operator=(RecordTable&& other) noexcept;
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;

  std::span<const StudentRecord> records() const { return {records_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const StudentRecord& operator[](std::size_t k) const { return records_[k]; }

 private:
  friend class DataFile;
  // Room for at least `bytes`, keeping what is held; throws std::bad_alloc when it cannot be had.
  void reserve_bytes(std::size_t bytes);
  char* bytes() { return reinterpret_cast<char*>(records_); }

  StudentRecord* records_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes of memory held
};

}  // namespace admission
