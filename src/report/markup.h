// Text made inert for HTML and SVG: nothing a name holds can become markup.
#pragma once

#include <string>
#include <string_view>

namespace admission::report {

// Appends text with &, <, >, " and ' as character references; every other byte as it is.
void append_escaped(std::string& out, std::string_view text);

// Appends a name or other stored bytes for a page: shown as the text format shows them (control
// characters and bytes that are not UTF-8 as "\xHH", a backslash doubled), then escaped.
void append_html_text(std::string& out, std::string_view bytes);

}  // namespace admission::report
