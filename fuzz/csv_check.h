// The CSV reader and the applicant rows checked on arbitrary bytes, for the fuzz target and for
// the tests that replay its corpus: the reader must agree with a plain reference reading of the
// same bytes whatever pieces they come in, and every row it accepts must be one registration
// could have stored.
#pragma once

#include <string>
#include <string_view>

namespace admission::fuzzing {

// What went wrong, or an empty text.
std::string check_csv(std::string_view input);

}  // namespace admission::fuzzing
