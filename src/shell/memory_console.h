// A console device held in memory: the input is a fixed text, the output is collected.
// The tests and the fuzz target bind it to run a dialogue without a terminal.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "shell/console.h"

namespace admission {

class MemoryConsole final : public ConsoleDevice {
 public:
  // chunk limits how much one read delivers, to let tests cross buffer boundaries.
  explicit MemoryConsole(std::string_view input, std::size_t chunk = 1 << 16)
      : input_(input), chunk_(chunk) {}

  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t count = std::min({size, chunk_, input_.size() - position_});
    if (typed_by_lines_) {
      shown_at_reads_.push_back(output_);
      std::size_t line_end = input_.find('\n', position_);
      if (line_end != std::string::npos) count = std::min(count, line_end + 1 - position_);
    }
    std::copy_n(input_.data() + position_, count, buffer);
    position_ += count;
    ++reads_;
    return count;
  }
  bool input_ready() override { return input_always_ready_ && !typed_by_lines_; }
  // Gives the input a line per read, as a terminal does, each read waiting for the user; what
  // the output showed at each read is kept.
  void type_by_lines() { typed_by_lines_ = true; }
  const std::vector<std::string>& shown_at_reads() const { return shown_at_reads_; }
  // Makes every read look as if it had to wait for the user, as at a terminal.
  void wait_for_every_read() { input_always_ready_ = false; }
  bool write(std::string_view text) override {
    ++writes_;
    if (writes_fail_) return false;
    written_ += text.size();
    if (keep_output_) output_.append(text);
    return true;
  }
  // Makes every write fail from now on, as a closed pipe or a terminal that has hung up.
  void fail_writes() { writes_fail_ = true; }
  // Counts what is written without keeping it, for dialogues whose output could be huge.
  void discard_output() { keep_output_ = false; }
  std::size_t bytes_written() const { return written_; }

  const std::string& output() const { return output_; }
  std::size_t writes() const { return writes_; }
  std::size_t reads() const { return reads_; }

 private:
  std::string input_;
  std::size_t chunk_;
  std::size_t position_ = 0;
  std::string output_;
  std::size_t writes_ = 0;
  std::size_t reads_ = 0;
  bool input_always_ready_ = true;
  bool typed_by_lines_ = false;
  std::vector<std::string> shown_at_reads_;
  bool writes_fail_ = false;
  bool keep_output_ = true;
  std::size_t written_ = 0;
};

}  // namespace admission
