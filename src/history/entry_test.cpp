// The history's entry text: values written so that they read back exactly and never break their
// line, and the chain hash as sha256sum computes it.
#include "history/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace admission::history {
namespace {

// The result begins with the blank that append_field() puts before the key, hence the blank at the
// start of every expected text.
std::string written(std::string_view value) {
  std::string text;
  append_field(text, "name", value);
  return text;
}

TEST(HistoryEntry, ValuesAreBareOnlyWhenNothingInThemCouldBeMistaken) {
  struct Case {
    std::string value;
    std::string text;
  };
  const Case cases[] = {
      {"Asha", " name=Asha"},
      {"Asha Rao", " name=\"Asha Rao\""},
      {"", " name=\"\""},
      {"a=b", " name=\"a=b\""},
      {"say \"hi\"", " name=\"say \\\"hi\\\"\""},
      {"back\\slash", " name=\"back\\\\slash\""},
      {"two\nlines", " name=\"two\\nlines\""},
      {"cr\rtab\t", " name=\"cr\\rtab\\t\""},
      {"\x1b[2J", " name=\"\\x1b[2J\""},
      {"del\x7f", " name=\"del\\x7f\""},
      {"Zo\xc3\xab", " name=\"Zo\xc3\xab\""},              // UTF-8 stays as it is
      {"cut \xc3", " name=\"cut \\xc3\""},                 // a character cut in two does not
      {"\xed\xa0\x80", " name=\"\\xed\\xa0\\x80\""},       // nor a surrogate
      {"\xf0\x9f\x98\x80", " name=\"\xf0\x9f\x98\x80\""},  // a four-byte character does
      {"x hash=0000", " name=\"x hash=0000\""},
  };
  // The comparison is with the exact text, so a change to the quoting rules shows here even if
  // values would still read back.
  for (const Case& c : cases) EXPECT_EQ(written(c.value), c.text) << c.value;
}

TEST(HistoryEntry, EveryByteReadsBackAsItWasAndNeverEndsTheLine) {
  std::string every;
  // In rising order no lead byte is followed by a continuation byte, so all bytes from 0x80 up are
  // written as \xHH here; whole characters are covered by the cases above.
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  // The second value starts with a quote, something shaped like a hash and a line feed: written
  // raw, it would close its field and end the line.
  for (const std::string& value : {every, std::string("\" hash=") + std::string(64, '0') + "\n" + every}) {
    // The first field has no blank before it, as parse_fields() expects.
    std::string text = "time=T";
    append_field(text, "name", value);
    // A field after the difficult value shows that reading stopped exactly at its closing quote.
    append_field(text, "roll", 7);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    std::vector<std::pair<std::string, std::string>> fields;
    ASSERT_TRUE(parse_fields(text, fields));
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1].second, value);
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"roll", "7"}));
  }
}

TEST(HistoryEntry, AnEntryReadsBackItsHeadAndValues) {
  std::string text = "2026-06-01T09:30:00Z";
  append_value(text, "office clerk");
  append_value(text, "admission");
  // The process id is added by hand, bare and after one blank, the same form append_value() would
  // give it.
  text += " 42";
  append_value(text, "applicant-registered");
  append_field(text, "name", "Asha Rao");
  Head head;
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t values_at = 0;
  ASSERT_TRUE(parse_entry(text, head, fields, values_at));
  EXPECT_EQ(head.user, "office clerk");
  EXPECT_EQ(head.pid, "42");
  EXPECT_EQ(head.action, "applicant-registered");
  // values_at includes the blank, so the rest of the text is just what append_field() added.
  EXPECT_EQ(text.substr(values_at), " name=\"Asha Rao\"");
  // Only four of the five parts are there, so reading stops where the blank before the action
  // should be.
  EXPECT_FALSE(parse_entry("2026-06-01T09:30:00Z office admission 42", head, fields, values_at));
}

TEST(HistoryEntry, MalformedTextIsRefused) {
  std::vector<std::pair<std::string, std::string>> fields;
  // Among these, "a=b  c=d" fails because the second key would begin with a blank, "a=b c" because
  // no '=' follows, and a=b"c because a bare value can't hold a quote.
  for (const char* text :
       {"", "noequals", "a=", "a=\"open", "a=b  c=d", "a=b c", "A=b", "a=\"x\\q\"", "a=\"\\x4\"", "a=b\"c"}) {
    EXPECT_FALSE(parse_fields(text, fields)) << text;
  }
}

// The same hash as: (printf %s PREVIOUS | xxd -r -p; printf '\n%s' TEXT) | sha256sum
TEST(HistoryEntry, TheChainHashIsTheSha256OfThePreviousHashAndTheText) {
  const std::string text = "2026-06-01T09:30:00Z office admission 42 login-accepted user=admin";
  const std::array<char, hash_digits> hash = chain_hash(first_previous_hash, text);
  EXPECT_EQ(std::string(hash.data(), hash.size()),
            "03a1829efc5af337d649841cfc54cbf826150b3f2f57bd61b3b5cf940cf84d97");
  // Put together as the history's writer does it: text, separator, hash.
  const std::string line = text + " " + std::string(hash.data(), hash.size());
  std::string_view read_text;
  std::string_view read_hash;
  ASSERT_TRUE(split_line(line, read_text, read_hash));
  EXPECT_EQ(read_text, text);
  EXPECT_EQ(read_hash, std::string_view(hash.data(), hash.size()));
  // The text alone is 66 bytes, long enough for the length check, but the byte 65 from its end is
  // '0' and not the separator.
  EXPECT_FALSE(split_line(text, read_text, read_hash));
  EXPECT_FALSE(split_line(text + " hash=" + std::string(64, 'G'), read_text, read_hash));
}

}  // namespace
}  // namespace admission::history
