// A list as one standalone HTML5 page for a notice board or a website: no script, nothing fetched
// from elsewhere, readable on a phone, and laid out for printing on A4 or Letter with the title
// and "page N of M" on every page and the table's header repeated.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "report/output.h"
#include "report/report_table.h"

namespace admission::report {

struct HtmlPage {
  std::string title;                 // the heading, the window's title and every printed page's head
  std::optional<FileTime> changed;   // when the data files last changed; none when there were none
  std::vector<std::string> facts;    // lines of plain text under the heading
  std::vector<std::string> notices;  // lines said in a box above the table
  std::string figure;                // markup shown before the table (the stream's chart); may be empty
  std::string caption;               // plain text under the figure
  // The table's row after which the seat line is drawn; none for no line.
  std::optional<std::size_t> seat_line_after;
};

void write_html_page(const HtmlPage& page, const Table& table, Output& out);

// "2026-12-22 08:21 UTC": the time in the local time zone, to the minute.
std::string local_time_text(FileTime time);

}  // namespace admission::report
