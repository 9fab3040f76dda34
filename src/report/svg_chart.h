// A stream's chart drawn as SVG by the program itself: a histogram whose bars tell granted
// (solid black), rejected (hatched) and not yet allotted (dashed outline) apart in black and white,
// the requirement as a solid vertical line and the last seat's percentage as a dashed one.
#pragma once

#include <string>

#include "report/stream_chart.h"

namespace admission::report {

enum class SvgDocument {
  Standalone,  // a file of its own, with the XML declaration
  Inline,      // inside an HTML page
};

void append_svg_chart(std::string& out, const StreamChart& chart, SvgDocument document);

// One sentence on what the chart shows, for a caption or the chart's description.
std::string chart_summary(const StreamChart& chart);

}  // namespace admission::report
