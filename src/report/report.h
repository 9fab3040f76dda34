// A whole report: the requested list read from the data files and formatted as CSV, text, an HTML
// page or, for a merit list, the stream's chart alone as SVG.
#pragma once

#include <functional>
#include <string_view>

#include "report/command_line.h"
#include "report/output.h"

namespace admission::report {

// A line for the person running the report, kept out of a CSV or SVG file: "the allotment is out
// of date: ...". Told before any of the table is written.
using Note = std::function<void(std::string_view line)>;

// Formats the request's list into out in `format`, which is never Automatic (the caller has chosen
// text or CSV). Whether every byte got out is for the caller to ask of out.
void write_report(const Request& request, Format format, Output& out, const Note& note = {});

}  // namespace admission::report
