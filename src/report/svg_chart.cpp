// Drawing a stream's chart. The percentage axis is linear from 0 to 101, a whole percentage p
// standing for [p, p + 1), so a requirement r falls exactly between the rejected p < r and the
// granted p >= r; the bars below 0 and above 100 sit apart at the ends.
#include "report/svg_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "report/markup.h"

namespace admission::report {
namespace {

// The drawing is 720 by 330 units.
constexpr double plot_left = 64;
constexpr double plot_right = 704;
// The space above the plot holds the legend, drawn from y = 8 to 22, and below it the labels of
// the two markers at 46 and 62. The space under the plot takes the tick labels at 293 and the axis
// title at 314, so moving either edge moves or crowds these too.
constexpr double plot_top = 66;
constexpr double plot_bottom = 276;
constexpr double slot_gap = 3;  // between the axis and a bar apart at an end, for their labels
// A bar apart takes 5 + 3 = 8 percentage units of the width, and the axis shrinks to make room for
// it.
constexpr double slot_units = chart_bin_width + slot_gap;
constexpr double axis_units = 101;  // 0 to 100, each percentage one unit wide

// Turns percentages and counts into drawing coordinates. It is filled once by geometry_of and then
// only read, so that bars, axes and markers share one scale.
struct Geometry {
  bool below = false;
  bool above = false;
  double unit = 0;
  std::uint64_t y_top = 1;  // the count at the top of the plot
  std::uint64_t y_step = 1;

  // Percentage 0 lies at the left edge of the plot, or 8 units further in when a bar below 0
  // stands there. Without end bars a unit is 640 / 101, about 6.34, so 50 falls at about 380.8.
  double x_of(double percentage) const { return plot_left + ((below ? slot_units : 0) + percentage) * unit; }
  // SVG's y grows downwards, so a count is subtracted from the bottom: 0 gives 276 and y_top gives
  // 66. y_top must not be zero, which choose_y_scale ensures even for an empty chart.
  double y_of(double count) const {
    return plot_bottom - count * (plot_bottom - plot_top) / static_cast<double>(y_top);
  }
  double bar_left(const ChartBin& bin) const {
    if (bin.high < 0) return plot_left;
    // The bar above 100 runs from 104 to 109 units on the axis, which is exactly the right edge of
    // the plot.
    if (bin.low > 100) return x_of(axis_units + slot_gap);
    return x_of(bin.low);
  }
  double bar_right(const ChartBin& bin) const {
    if (bin.high < 0) return plot_left + chart_bin_width * unit;
    if (bin.low > 100) return x_of(axis_units + slot_units);
    // The bin's high end is included, so the bar reaches to the start of the next percentage: 40
    // to 44 spans 40 to 45 and touches its neighbour, and 95 to 100 spans six units, up to 101.
    return x_of(bin.high + 1);
  }
};

// The smallest step of 1, 2 or 5 times a power of ten that climbs above `largest` in five steps,
// so the tallest bar leaves room for its count.
void choose_y_scale(Geometry& g, std::uint64_t largest) {
  // Steps are tried in rising order, 1, 2, 5, 10, 20 and so on, and the first that needs at most
  // five of them wins. For 23 the steps 1 and 2 need 24 and 12, and 5 needs 5, so the top is 25.
  for (std::uint64_t power = 1;; power *= 10) {
    for (const std::uint64_t factor : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{5}}) {
      const std::uint64_t step = factor * power;
      // The added one keeps the top strictly above the tallest bar: 25 would need six steps of 5,
      // so it goes on to 10 and a top of 30. With no applicants this gives one step of 1.
      const std::uint64_t steps = largest / step + 1;
      if (steps <= 5) {
        g.y_step = step;
        g.y_top = steps * step;
        return;
      }
    }
  }
}

Geometry geometry_of(const StreamChart& chart) {
  Geometry g;
  // Looks only at the first and last bins, which relies on the bins being in order of percentage.
  g.below = !chart.bins.empty() && chart.bins.front().high < 0;
  g.above = !chart.bins.empty() && chart.bins.back().low > 100;
  const double units = axis_units + (g.below ? slot_units : 0) + (g.above ? slot_units : 0);
  // The unit is chosen so that axis and end bars together fill the 640 units: 101 units without
  // end bars, 109 with one, 117 with both.
  g.unit = (plot_right - plot_left) / units;
  std::uint64_t largest = 0;
  // The scale follows the whole stacked bar, not its tallest part, since the parts are drawn on
  // top of one another.
  for (const ChartBin& bin : chart.bins) largest = std::max(largest, bin.total());
  choose_y_scale(g, largest);
  return g;
}

// How each kind of mark is drawn, as presentation attributes on the element itself rather than a
// style sheet, which several SVG readers (ImageMagick among them) ignore: every reader then draws
// the hatching and the dashes alike. The class stays, for readers of the markup.
struct Look {
  std::string_view cls;
  std::string_view attributes;
};

constexpr std::string_view text_font =
    " font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" fill=\"#000\"";

constexpr Look looks[] = {
    {"granted", " fill=\"#000\" stroke=\"#000\" stroke-width=\"1\""},
    {"rejected", " fill=\"url(#rejected-hatch)\" stroke=\"#000\" stroke-width=\"1\""},
    {"pending", " fill=\"#fff\" stroke=\"#000\" stroke-width=\"1\" stroke-dasharray=\"3 2\""},
    {"axis", " stroke=\"#000\" stroke-width=\"1\""},
    {"tick", " stroke=\"#000\" stroke-width=\"1\""},
    {"grid", " stroke=\"#999\" stroke-width=\"0.5\" stroke-dasharray=\"1 3\""},
    {"requirement", " stroke=\"#000\" stroke-width=\"2.5\""},
    {"seat-line", " stroke=\"#000\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\""},
    {"count", " font-size=\"11\""},
    {"axis-label", " font-size=\"11\""},
    {"legend", " font-size=\"12\""},
    {"axis-title", " font-size=\"12\""},
    {"requirement-label", " font-size=\"12\" font-weight=\"bold\""},
    {"seat-line-label", " font-size=\"12\" font-weight=\"bold\""},
};

// class="cls" and the attributes that draw it.
void look(std::string& out, std::string_view cls) {
  out.append(" class=\"").append(cls).append(1, '"');
  for (const Look& candidate : looks) {
    if (candidate.cls == cls) out.append(candidate.attributes);
  }
}

// Coordinates are rounded to two decimals. std::to_chars ignores the locale, so the decimal mark
// is a point, as SVG requires, even where the locale writes a comma.
void put(std::string& out, double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  out.append(digits, result.ptr);
}

// Whole numbers keep their exact digits. The value's type picks the overload, so 8.0 comes out as
// 8.00 and an integer 8 as 8.
void put(std::string& out, std::uint64_t value) { out += std::to_string(value); }
void put(std::string& out, std::int32_t value) { out += std::to_string(value); }

// attribute name="value", with a blank before it.
template <class Value>
void attribute(std::string& out, std::string_view name, Value value) {
  out.append(1, ' ').append(name).append("=\"");
  put(out, value);
  out += '"';
}

void line(std::string& out, std::string_view cls, double x1, double y1, double x2, double y2) {
  out += "<line";
  look(out, cls);
  attribute(out, "x1", x1);
  attribute(out, "y1", y1);
  attribute(out, "x2", x2);
  attribute(out, "y2", y2);
  out += "/>\n";
}

// The anchor says which part of the text sits at x: start, middle or end. The content goes through
// append_escaped, so callers pass plain text such as "<0" and must not escape it beforehand.
void text(std::string& out, std::string_view cls, double x, double y, std::string_view anchor,
          std::string_view content) {
  out += "<text";
  look(out, cls);
  out.append(text_font);
  attribute(out, "x", x);
  attribute(out, "y", y);
  out.append(" text-anchor=\"").append(anchor).append("\">");
  append_escaped(out, content);
  out += "</text>\n";
}

std::string percent_range(const ChartBin& bin) {
  if (bin.high < 0) return "below 0%";
  if (bin.low > 100) return "above 100%";
  return std::to_string(bin.low) + " to " + std::to_string(bin.high) + "%";
}

// Both arrays follow the order of ChartPart. These names serve twice, as the class that selects a
// look and as the ending of the bar's data attributes, such as data-pending.
constexpr std::string_view part_class[chart_parts] = {"granted", "rejected", "pending"};
constexpr std::string_view part_words[chart_parts] = {"granted", "rejected", "not allotted yet"};

// Draws the bar as a group whose title gives the numbers in words, with its parts stacked upwards
// in the order of ChartPart. An empty bin still gets its group, data and title, but no rectangle
// or count.
void append_bar(std::string& out, const ChartBin& bin, const Geometry& g) {
  out += "<g class=\"bin\"";
  attribute(out, "data-low", bin.low);
  attribute(out, "data-high", bin.high);
  for (std::size_t part = 0; part < chart_parts; ++part) {
    attribute(out, std::string("data-") + std::string(part_class[part]), bin.counts[part]);
  }
  out += "><title>";
  std::string title = percent_range(bin) + ":";
  for (std::size_t part = 0; part < chart_parts; ++part) {
    // The granted count is named even when it is zero, the others only when they are not: "40 to
    // 44%: 0 granted, 2 rejected".
    if (part == 0 || bin.counts[part] > 0) {
      title +=
          (part == 0 ? " " : ", ") + std::to_string(bin.counts[part]) + " " + std::string(part_words[part]);
    }
  }
  append_escaped(out, title);
  out += "</title>\n";
  // Each side is drawn in by 0.75, which leaves 1.5 units between neighbouring bars so that their
  // outlines stay apart.
  const double left = g.bar_left(bin) + 0.75;
  const double bar_width = g.bar_right(bin) - g.bar_left(bin) - 1.5;
  // The count already stacked, where the next part begins. With a top of 10, 3 granted and 2
  // rejected give a solid part from 276 up to 213, a hatched one from 213 up to 171, and the
  // number 5 written at 168.
  std::uint64_t below_it = 0;
  for (std::size_t part = 0; part < chart_parts; ++part) {
    const std::uint64_t count = bin.counts[part];
    if (count == 0) continue;
    const double top = g.y_of(static_cast<double>(below_it + count));
    out += "<rect";
    look(out, part_class[part]);
    attribute(out, "x", left);
    attribute(out, "y", top);
    attribute(out, "width", bar_width);
    attribute(out, "height", g.y_of(static_cast<double>(below_it)) - top);
    out += "/>\n";
    below_it += count;
  }
  if (below_it > 0) {
    text(out, "count", left + bar_width / 2, g.y_of(static_cast<double>(below_it)) - 3, "middle",
         std::to_string(below_it));
  }
  out += "</g>\n";
}

void append_axes(std::string& out, const StreamChart& chart, const Geometry& g) {
  // The top is a whole multiple of the step, so the last round lands exactly on it. Zero gets a
  // label but no grid line, since the axis itself is drawn there.
  for (std::uint64_t count = 0; count <= g.y_top; count += g.y_step) {
    const double y = g.y_of(static_cast<double>(count));
    if (count > 0) line(out, "grid", plot_left, y, plot_right, y);
    text(out, "axis-label", plot_left - 6, y + 4, "end", std::to_string(count));
  }
  line(out, "axis", plot_left, plot_top, plot_left, plot_bottom);
  line(out, "axis", plot_left, plot_bottom, plot_right, plot_bottom);
  for (std::int32_t p = 0; p <= 100; p += 10) {
    const double x = g.x_of(p);
    out += "<line";
    look(out, "tick");
    attribute(out, "data-value", p);
    attribute(out, "x1", x);
    attribute(out, "y1", plot_bottom);
    attribute(out, "x2", x);
    attribute(out, "y2", plot_bottom + 5);
    out += "/>\n";
    text(out, "axis-label", x, plot_bottom + 17, "middle", std::to_string(p));
  }
  if (g.below)
    text(out, "axis-label", plot_left + chart_bin_width * g.unit / 2, plot_bottom + 17, "middle", "<0");
  if (g.above) {
    text(out, "axis-label", g.x_of(axis_units + 1 + chart_bin_width / 2.0), plot_bottom + 17, "middle",
         ">100");
  }
  text(out, "axis-title", (plot_left + plot_right) / 2, plot_bottom + 38, "middle", "percentage of marks");
  out += "<text";
  look(out, "axis-title");
  out.append(text_font);
  out += " transform=\"rotate(-90)\"";
  // Turning by -90 degrees about the origin takes (x, y) to (y, -x), so x = -171 and y = 16 put
  // the title at 16 from the left, centred on the plot's middle height of 171.
  attribute(out, "x", -(plot_top + plot_bottom) / 2);
  attribute(out, "y", 16.0);
  out += " text-anchor=\"middle\">applicants who asked for ";
  append_escaped(out, chart.stream->name);
  out += "</text>\n";
}

// A vertical line at a percentage, kept within the axis when the value lies beyond it, with its
// label on whichever side has room.
void append_marker(std::string& out, std::string_view cls, std::int32_t value, double label_y,
                   const std::string& label, const Geometry& g) {
  // Only the position is clamped: a requirement of 120 is drawn at the axis end, 101, while
  // data-value and the label still say 120.
  const double x = g.x_of(std::clamp<double>(value, 0, axis_units));
  out += "<line";
  look(out, cls);
  attribute(out, "data-value", value);
  attribute(out, "x1", x);
  attribute(out, "y1", label_y - 10);
  attribute(out, "x2", x);
  attribute(out, "y2", plot_bottom);
  out += "/>\n";
  // The label is allowed 130 units. Without end bars a marker at 80 has its label on the right,
  // and one at 81 on the left.
  const bool room_on_right = x + 130 < plot_right;
  // The look of the label is found under the line's class with "-label" added, so both names need
  // a row in the table of looks.
  text(out, std::string(cls) + "-label", room_on_right ? x + 4 : x - 4, label_y,
       room_on_right ? "start" : "end", label);
}

void append_legend(std::string& out, const StreamChart& chart) {
  double x = plot_left;
  for (std::size_t part = 0; part < chart_parts; ++part) {
    const std::uint64_t count = chart.total(static_cast<ChartPart>(part));
    // The part not allotted yet comes last, so leaving it out makes no gap in the legend.
    if (part == 2 && count == 0) continue;
    out += "<rect";
    look(out, part_class[part]);
    attribute(out, "x", x);
    attribute(out, "y", 8.0);
    attribute(out, "width", 14.0);
    attribute(out, "height", 14.0);
    out += "/>\n";
    text(out, "legend", x + 20, 20, "start",
         std::string(part_words[part]) + " (" + std::to_string(count) + ")");
    x += 170;
  }
}

// The hatching of rejected bars, drawn in black on white so that it reads on any paper.
constexpr std::string_view definitions =
    "<defs><pattern id=\"rejected-hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
    "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#fff\"/>"
    "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#000\" stroke-width=\"2.5\"/></pattern></defs>\n";

}  // namespace

// Needs chart.stream to be set. The text is plain, not escaped; append_svg_chart escapes it when
// it becomes the description.
std::string chart_summary(const StreamChart& chart) {
  const std::string name = chart.stream->name;
  const std::uint64_t total = chart.total();
  if (total == 0) return "No applicant in the register asked for " + name + ".";
  std::string summary = "The percentages of the " + std::to_string(total) +
                        (total == 1 ? " applicant" : " applicants") + " in the register who asked for " +
                        name + ": " + std::to_string(chart.total(ChartPart::Granted)) + " granted (solid), " +
                        std::to_string(chart.total(ChartPart::Rejected)) + " rejected (hatched)";
  if (const std::uint64_t pending = chart.total(ChartPart::NotAllottedYet); pending > 0) {
    summary += ", " + std::to_string(pending) + " not allotted yet (dashed outline)";
  }
  summary += ". ";
  if (chart.has_criteria) {
    summary += "The solid line is the requirement, " + std::to_string(chart.required) + "%";
  } else {
    summary += "There is no criteria file, so no requirement is drawn";
  }
  // A last seat is reported before the number of seats is looked at, so the words "enough for
  // everyone granted" appear only when there are seats and none of them is marked as the last.
  // With no seats the summary says nothing of them.
  if (chart.last_seat) {
    summary += "; the dashed line is the percentage at the last seat (rank " + std::to_string(chart.seats) +
               "), " + std::to_string(*chart.last_seat) + "%";
  } else if (chart.seats > 0) {
    summary += chart.seats == 1
                   ? "; the one seat is enough for everyone granted"
                   : "; the " + std::to_string(chart.seats) + " seats are enough for everyone granted";
  }
  return summary + ".";
}

// Adds to whatever `out` already holds, and needs chart.stream to be set. SVG paints in document
// order, so the grid comes before the bars and the markers after them, where a bar cannot hide
// them.
void append_svg_chart(std::string& out, const StreamChart& chart, SvgDocument document) {
  const Geometry g = geometry_of(chart);
  if (document == SvgDocument::Standalone) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"720\" height=\"330\" "
      "viewBox=\"0 0 720 330\" role=\"img\" aria-labelledby=\"chart-title chart-description\">\n";
  out += "<title id=\"chart-title\">";
  append_escaped(out,
                 std::string(chart.stream->name) + ": the percentages of the applicants who asked for it");
  out += "</title>\n<desc id=\"chart-description\">";
  append_escaped(out, chart_summary(chart));
  out += "</desc>\n";
  out += definitions;
  append_legend(out, chart);
  append_axes(out, chart, g);
  for (const ChartBin& bin : chart.bins) append_bar(out, bin, g);
  if (chart.has_criteria) {
    // The two markers have their labels at different heights, 46 and 62, so that they stay
    // readable when both percentages are close together.
    append_marker(out, "requirement", chart.required, plot_top - 20,
                  "requirement " + std::to_string(chart.required) + "%", g);
  }
  if (chart.last_seat) {
    append_marker(out, "seat-line", *chart.last_seat, plot_top - 4,
                  "last seat " + std::to_string(*chart.last_seat) + "%", g);
  }
  out += "</svg>\n";
}

}  // namespace admission::report
