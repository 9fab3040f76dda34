// Writing the HTML page of a list. Every stored byte goes through append_html_text, and the
// page forbids scripts and outside resources of its own accord as well.
#include "report/html_page.h"

#include <ctime>

#include "records/file_access.h"
#include "report/markup.h"

namespace admission::report {
namespace {

// On screen the table keeps its rows on one line and scrolls sideways on a narrow phone; on paper
// it takes the page's width and wraps a long name, and nothing else, rather than cutting a column off.
constexpr std::string_view style_sheet = R"(
html { color: #000; background: #fff; }
body { font: 11pt/1.35 "DejaVu Sans", Arial, Helvetica, sans-serif; margin: 1em; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
p { margin: .2em 0; }
.notice { border: 2px solid #000; padding: .3em .6em; margin: .6em 0; font-weight: bold; }
figure { margin: .8em 0; max-width: 720px; }
figure svg { display: block; width: 100%; height: auto; }
figcaption { font-size: .9em; }
.table { overflow-x: auto; margin-top: .6em; }
table { border-collapse: collapse; white-space: nowrap; }
th, td { padding: .15em .5em; text-align: left; vertical-align: top; border-bottom: 1px solid #999; }
th { border-bottom: 2px solid #000; }
.n { text-align: right; font-variant-numeric: tabular-nums; }
tr.last-seat td { border-bottom: 3px solid #000; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
@media print {
  body { margin: 0; font-size: 9pt; }
  .table { overflow: visible; }
  table { width: 100%; white-space: normal; }
  th, td { white-space: nowrap; }
  td.w { white-space: normal; overflow-wrap: anywhere; }
  figure { break-inside: avoid; }
}
)";

// A CSS string of program-made text; anything but letters, digits and a few marks is escaped,
// so that nothing can end the string or the style sheet.
void append_css_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Made unsigned before the shift below, since a negative char would give an index outside the
    // hex digits.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view(" :,.%()+-").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      // A CSS escape is a backslash and hex digits, and the space after them ends it. Without the
      // space, a following letter such as "a" would be read as one more digit. "<" becomes a
      // backslash, "3c" and a space.
      out += '\\';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
      out += ' ';
    }
  }
  out += '"';
}

// The wording for the foot of a printed page; append_head has a longer one for the top of the
// document.
std::string changed_text(const std::optional<FileTime>& changed) {
  if (!changed) return "there are no data files";
  return "data as of " + local_time_text(*changed);
}

// Puts the title above every printed page, with the data's time and the page number below it.
void append_page_rules(std::string& out, const HtmlPage& page) {
  out += "@page {\n  margin: 16mm 12mm 15mm;\n  @top-center { content: ";
  // HTML escapes are not decoded inside a style element, so the title needs CSS escaping here
  // although append_head escapes it for HTML elsewhere.
  append_css_string(out, page.title);
  out += "; font: bold 9pt \"DejaVu Sans\", Arial, sans-serif; }\n  @bottom-left { content: ";
  append_css_string(out, changed_text(page.changed));
  out +=
      "; font: 8pt \"DejaVu Sans\", Arial, sans-serif; }\n"
      "  @bottom-right { content: \"page \" counter(page) \" of \" counter(pages); "
      "font: 8pt \"DejaVu Sans\", Arial, sans-serif; }\n}\n";
}

// Writes everything above the table and leaves the body element open; write_html_page closes it
// after the last row. Inline styles are the one thing the page's policy allows, because its style
// sheet is embedded.
void append_head(std::string& out, const HtmlPage& page) {
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">\n<title>";
  append_escaped(out, page.title);
  out += "</title>\n<style>";
  out += style_sheet;
  append_page_rules(out, page);
  out += "</style>\n</head>\n<body>\n<h1>";
  append_escaped(out, page.title);
  out += "</h1>\n<p class=\"changed\">";
  append_escaped(out, page.changed ? "Data as of " + local_time_text(*page.changed) +
                                         " (when the data files last changed)"
                                   : std::string("There are no data files"));
  out += "</p>\n";
  for (const std::string& fact : page.facts) {
    out += "<p>";
    append_escaped(out, fact);
    out += "</p>\n";
  }
  // The figure is markup already and goes in unescaped, so whoever fills it must have escaped any
  // text within it. The caption is plain text and is escaped here. An empty figure leaves out the
  // whole element, caption included.
  if (!page.figure.empty()) {
    out += "<figure>\n" + page.figure + "<figcaption>";
    append_escaped(out, page.caption);
    out += "</figcaption>\n</figure>\n";
  }
  for (const std::string& notice : page.notices) {
    out += "<p class=\"notice\">";
    append_escaped(out, notice);
    out += "</p>\n";
  }
}

// Cell k belongs to column k, so a row must not have more cells than the table has columns. A
// numeric column is aligned right even if it is also marked as wrapping.
void append_row(std::string& out, const Table& table, const std::vector<std::string>& cells, bool last_seat) {
  out += last_seat ? "<tr class=\"last-seat\">" : "<tr>";
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const Column& column = table.columns[k];
    out += column.numeric ? "<td class=\"n\">" : column.wraps ? "<td class=\"w\">" : "<td>";
    append_html_text(out, cells[k]);
    out += "</td>";
  }
  out += "</tr>\n";
}

}  // namespace

// Gives the time in the machine's own zone, with the zone's name.
std::string local_time_text(FileTime time) {
  const auto seconds = static_cast<std::time_t>(time.seconds);
  std::tm local{};
  char text[64];
  // strftime returns 0 when the text does not fit, and the buffer's contents are then unspecified,
  // so they must not be read.
  if (localtime_r(&seconds, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local) == 0) {
    return "an unknown time";
  }
  return text;
}

// The table's heading goes out once, then each row is formatted and offered to the output, so a
// long list need not be held in memory as a whole page.
void write_html_page(const HtmlPage& page, const Table& table, Output& out) {
  append_head(out.text(), page);
  std::string& text = out.text();
  text += "<div class=\"table\">\n<table>\n<thead><tr>";
  for (const Column& column : table.columns) {
    text += column.numeric ? "<th class=\"n\" scope=\"col\">" : "<th scope=\"col\">";
    append_escaped(text, column.label);
    text += "</th>";
  }
  text += "</tr></thead>\n<tbody>\n";
  std::vector<std::string> cells;
  // One vector of cells serves all rows. A failed output ends the loop before another row is
  // filled.
  for (std::size_t row = 0; row < table.rows && !out.failed(); ++row) {
    table.fill(row, cells);
    // Rows count from zero, so a seat line after 6 is drawn below the seventh row.
    append_row(out.text(), table, cells, page.seat_line_after == row);
    out.spill();
  }
  // Closes the elements in the reverse of their opening, including the body and html that
  // append_head began.
  out.append("</tbody>\n</table>\n</div>\n</body>\n</html>\n");
}

}  // namespace admission::report
