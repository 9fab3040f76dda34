// The merit list: one stream's eligible applicants ranked by percentage, highest first.
#pragma once

namespace admission {

// Asks for the stream, rebuilds its merit file and pages through it, card by card.
void show_merit_list();
// Ranks the eligibility file into the merit file and shows how many applicants it holds. False,
// with the merit file left as it was, when there is not enough memory to rank it.
bool build_merit_list(const char* eligibility_file, const char* merit_file);

}  // namespace admission
