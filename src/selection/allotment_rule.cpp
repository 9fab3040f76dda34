// The allotment's decision, and the copy it files of a granted applicant.
#include "selection/allotment_rule.h"

#include <cstddef>
#include <cstring>

namespace admission {

std::int32_t decided_stream(const StudentRecord& record, const CriteriaRecord& criteria) {
  // No stream asked for: nothing is granted or refused, whatever stream the record came with.
  const Stream* asked = stream_of(record.preference);
  if (asked == nullptr) return code(StreamCode::NotAssigned);
  return reaches_requirement(percentage(record), criteria, *asked) ? code(asked->code)
                                                                   : code(StreamCode::Nill);
}

bool is_granted_copy(const StudentRecord& eligible, const StudentRecord& registered, const Stream& stream) {
  constexpr std::size_t copied_bytes = offsetof(StudentRecord, stream);
  return eligible.stream == code(stream.code) && std::memcmp(&eligible, &registered, copied_bytes) == 0;
}

}  // namespace admission
