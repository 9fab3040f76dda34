// The record sink: two pieces in turn, one filled by the import while the other is written.
#include "import/record_sink.h"
#include "records/file_access.h"

#include <pthread.h>

#include <csignal>

namespace admission::import {

RecordSink::RecordSink(int fd) : fd_(fd) {
  filling_.reserve(piece_size + sizeof(StudentRecord));
  handed_.reserve(piece_size + sizeof(StudentRecord));
  // The writing thread takes no signals: they go to the import's own thread, which may be holding
  // them back while it writes the register.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  writer_ = std::thread([this] { write_pieces(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

RecordSink::~RecordSink() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

bool RecordSink::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (error_) return false;
  handed_.swap(filling_);
  busy_ = true;
  lock.unlock();
  changed_.notify_all();
  filling_.clear();
  return true;
}

void RecordSink::write_pieces() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (!busy_) return;
    lock.unlock();
    const FileError error = write_all(fd_, handed_);
    lock.lock();
    if (error && !error_) error_ = error;
    if (!error) length_ += handed_.size();
    handed_.clear();
    busy_ = false;
    changed_.notify_all();
  }
}

bool RecordSink::finish() {
  if (!filling_.empty() && !hand_over()) return false;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return !error_;
}

FileError RecordSink::error() {
  std::lock_guard lock(mutex_);
  return error_;
}

std::uint64_t RecordSink::length() {
  std::lock_guard lock(mutex_);
  return length_;
}

}  // namespace admission::import
