// The notes the dialogue writes on standard error, as the tests expect them.
#pragma once

#include <string>

namespace admission::testing {

inline const std::string missing_criteria_note =
    "admission: there is no criteria file, so every requirement is 0; choice 1 sets them (for this run "
    "only, until admission-setup makes the file that keeps them)\n";

inline const std::string eligibility_set_left = "; elig_sc, eligcom and eligart are left as they were\n";

// Whether every line of err is a note an ordinary session may give: no criteria file, or the
// earlier register kept as a numbered backup.
inline bool only_ordinary_notes(const std::string& err) {
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = err.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = err.substr(at, end + 1 - at);
    if (line != missing_criteria_note && !line.starts_with("admission: the earlier register (")) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace admission::testing
