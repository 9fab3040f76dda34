// The folder as a round sees it: the register read once, beside the offers and choices files and
// the criteria, into the applicants of the rule, with what has changed since the last round.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "offers/offer_files.h"
#include "offers/offer_rule.h"
#include "records/records.h"

namespace admission::offers {

struct FolderRead {
  OffersState state;  // the offers file, its entries brought up to the register
  std::vector<ChoiceRecord> choices;
  CriteriaRecord criteria{};
  Applicants applicants;             // entries moved here from state, in register order
  std::vector<std::string> changes;  // what changed since the last round, one sentence each
  std::string error;                 // set when nothing can go on: the line to show
};

// Reads the register from fd (size bytes of whole records), the criteria, the offers and the
// choices. With `criteria_needed`, a folder without criteria is an error.
FolderRead read_folder(int register_fd, std::uint64_t register_size, bool criteria_needed);

// The register's record at a position, read again for its name.
bool read_register_record(int register_fd, std::size_t position, StudentRecord& record);

}  // namespace admission::offers
