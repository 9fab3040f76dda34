// Paging through a list file, one student card and one "(y/n)" question at a time.
#pragma once

namespace admission {

// Shows the file's records card by card, each followed by prompt, until the answer 'n'.
void page_through(const char* file_name, const char* prompt);

}  // namespace admission
