// Escaping for HTML and SVG.
#include "report/markup.h"

#include <algorithm>

#include "report/text_table.h"

namespace admission::report {
namespace {

// Turns text into a form that can be set into HTML or SVG; append_html_text first renders stored
// bytes as displayable text, then escapes.
bool is_special(char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; }

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

void append_html_text(std::string& out, std::string_view bytes) {
  std::string shown;
  append_displayed(shown, bytes);
  // With no special character the displayed text is appended whole instead of byte by byte.
  if (std::none_of(shown.begin(), shown.end(), is_special)) {
    out += shown;
    return;
  }
  append_escaped(out, shown);
}

}  // namespace admission::report
