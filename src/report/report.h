// A whole report: the requested list read from the data files and formatted as CSV or text.
#pragma once

#include "report/command_line.h"
#include "report/output.h"

namespace admission::report {

// Formats the request's list into out; `text` picks the text format over CSV. Whether every byte
// got out is for the caller to ask of out.
void write_report(const Request& request, bool text, Output& out);

}  // namespace admission::report
