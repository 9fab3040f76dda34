// The buffered output of a report.
#include "report/output.h"

#include <utility>

namespace admission::report {

// Gathers report text and passes it to the drain in large pieces; after one failed delivery the
// drain is not called again.
Output::Output(Drain drain, std::size_t limit) : drain_(std::move(drain)), limit_(limit) {
  buffer_.reserve(limit_ + limit_ / 4);
}

bool Output::flush() {
  if (!failed_ && !buffer_.empty() && !drain_(buffer_)) failed_ = true;
  // Cleared even after a failure, so undeliverable text does not pile up.
  buffer_.clear();
  return !failed_;
}

void Output::deliver(std::string_view bytes) {
  flush();
  if (!failed_ && !bytes.empty() && !drain_(bytes)) failed_ = true;
}

}  // namespace admission::report
