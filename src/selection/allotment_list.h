// The allotment list: one stream's eligible applicants in the order of the student file.
#pragma once

namespace admission {

// Asks for the stream and pages through its eligibility file, card by card.
void show_allotment_list();

}  // namespace admission
