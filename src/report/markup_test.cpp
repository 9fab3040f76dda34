// Escaping for HTML and SVG: markup characters become references, and stored bytes are shown as
// the text format shows them first.
#include "report/markup.h"

#include <gtest/gtest.h>

namespace admission::report {
namespace {

struct MarkupCase {
  const char* title;
  std::string bytes;
  std::string escaped;  // append_escaped
  std::string shown;    // append_html_text
};

TEST(Markup, NothingStoredCanBecomeMarkup) {
  const MarkupCase cases[] = {
      {"plain", "Asha Rao", "Asha Rao", "Asha Rao"},
      {"tag", "<b>", "&lt;b&gt;", "&lt;b&gt;"},
      {"a reference stays text", "&amp;", "&amp;amp;", "&amp;amp;"},
      {"both quotes", "\"'", "&quot;&#39;", "&quot;&#39;"},
      {"UTF-8 kept", "Zo\xc3\xab", "Zo\xc3\xab", "Zo\xc3\xab"},
      {"control bytes as the text format shows them", "a\x1b[1m\x07", "a\x1b[1m\x07", "a\\x1b[1m\\x07"},
      {"a backslash doubled before escaping", "\\<", "\\&lt;", "\\\\&lt;"},
      {"bytes that are not UTF-8", "\xff<", "\xff&lt;", "\\xff&lt;"},
  };
  for (const MarkupCase& c : cases) {
    std::string escaped = ">";
    append_escaped(escaped, c.bytes);
    EXPECT_EQ(escaped, ">" + c.escaped) << c.title;
    std::string shown = ">";
    append_html_text(shown, c.bytes);
    EXPECT_EQ(shown, ">" + c.shown) << c.title;
  }
}

}  // namespace
}  // namespace admission::report
