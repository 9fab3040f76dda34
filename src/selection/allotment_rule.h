// The rule of the allotment pass, which the report reads its outcomes back by: who is granted a
// stream, and what the pass writes into the stream's eligibility file for a granted applicant.
#pragma once

#include <cstdint>

#include "records/records.h"

namespace admission {

// Whether a percentage reaches the stream's requirement: what grants an applicant the stream, in
// the allotment pass and in the offers of seats alike.
inline bool reaches_requirement(std::int32_t percentage, const CriteriaRecord& criteria,
                                const Stream& stream) {
  return percentage >= criteria.*stream.required_marks;
}

// The stream that `record` is allotted under `criteria`: the preferred stream when the percentage
// reaches its requirement, Nill when it falls short, NotAssigned when no stream was asked for.
std::int32_t decided_stream(const StudentRecord& record, const CriteriaRecord& criteria);

// The pass copies every byte of a granted applicant's registered record into the eligibility
// file, the leftovers after the name's terminator included, and sets only `stream`; so an
// eligibility record is the granted copy of a registered one exactly when this holds.
bool is_granted_copy(const StudentRecord& eligible, const StudentRecord& registered, const Stream& stream);

}  // namespace admission
