// The data files of each stream, by the number the user types to choose it.
#pragma once

#include <cstdint>
#include <optional>

#include "records/records.h"

namespace admission {

struct StreamFiles {
  const char* eligibility;
  const char* merit;
};

// The files of stream choice 1 (Science), 2 (Commerce) or 3 (Arts); empty for any other number.
inline std::optional<StreamFiles> stream_files(std::int32_t choice) {
  switch (choice) {
    case 1: return StreamFiles{data_file::science_eligible, data_file::science_merit};
    case 2: return StreamFiles{data_file::commerce_eligible, data_file::commerce_merit};
    case 3: return StreamFiles{data_file::arts_eligible, data_file::arts_merit};
    default: return std::nullopt;
  }
}

// Shows the file's records card by card, each followed by prompt, until the answer 'n'.
void page_through(const char* file_name, const char* prompt);

}  // namespace admission
