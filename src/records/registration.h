// Registration of applicants into the student file.
#pragma once

namespace admission {

// Starts a new student file or appends to the existing one, then takes applicants until 'n'.
void register_students();

}  // namespace admission
