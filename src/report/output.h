// Formatted output gathered in a large buffer and handed on in big pieces, so that a million-row
// report costs few system calls; the first failure to hand it on stops the rest.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace admission::report {

class Output {
 public:
  // Delivers bytes somewhere; false when they could not all be delivered.
  using Drain = std::function<bool(std::string_view bytes)>;

  explicit Output(Drain drain, std::size_t limit = std::size_t{1} << 20);

  // Where formatters append their bytes.
  std::string& text() { return buffer_; }
  void append(std::string_view bytes) { buffer_.append(bytes); }
  // Hands the buffer on once it has grown past the limit; call it after each row.
  void spill() {
    if (buffer_.size() >= limit_) flush();
  }
  // Hands on whatever is left; false once any delivery has failed.
  bool flush();
  // Hands on what is held, then `bytes` as they are, with no copy into the buffer: for a writer
  // that gathers large blocks of its own.
  void deliver(std::string_view bytes);
  bool failed() const { return failed_; }

 private:
  Drain drain_;
  std::size_t limit_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace admission::report
