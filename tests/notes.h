// The notes the dialogue writes on standard error, as the tests expect them.
#pragma once

#include <string>

namespace admission::testing {

inline const std::string missing_criteria_note =
    "admission: there is no criteria file, so every requirement is 0; choice 1 sets them (for this run "
    "only, until admission-setup makes the file that keeps them)\n";

inline const std::string eligibility_set_left = "; elig_sc, eligcom and eligart are left as they were\n";

}  // namespace admission::testing
