// Standard input, output and error held open from the start of every program.
#pragma once

namespace admission {

// A standard descriptor closed at start would be handed to the first data file opened, and the
// console or the error reports would then read or write that file. Each closed one is held by
// /dev/null instead; standard output read-only, so that writing to it still fails as before.
void hold_closed_standard_descriptors();

}  // namespace admission
