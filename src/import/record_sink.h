// The new records on their way to the temporary file: gathered into pieces of 1 MiB, which a thread
// of their own writes while the next rows are read, so that the writing adds little to an import.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "records/file_access.h"
#include "records/records.h"

namespace admission::import {

class RecordSink {
 public:
  explicit RecordSink(int fd);
  ~RecordSink();
  RecordSink(const RecordSink&) = delete;
  RecordSink& operator=(const RecordSink&) = delete;

  // Adds a record's image; false once a write has failed.
  bool add(const StudentRecord& record) {
    filling_.append(reinterpret_cast<const char*>(&record), sizeof record);
    return filling_.size() < piece_size || hand_over();
  }
  // Waits until every record added is written; false once a write has failed.
  bool finish();
  FileError error();
  // The bytes written, once finished.
  std::uint64_t length();

 private:
  static constexpr std::size_t piece_size = std::size_t{1} << 20;
  bool hand_over();
  void write_pieces();

  int fd_;
  std::string filling_;
  std::string handed_;  // the piece the writing thread has, while busy_
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;
  bool stopping_ = false;
  FileError error_;
  std::uint64_t length_ = 0;
  std::thread writer_;
};

}  // namespace admission::import
