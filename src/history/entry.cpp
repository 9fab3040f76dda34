// The text of history entries: fields written and read back, and the hash that chains them.
#include "history/entry.h"

#include <nettle/sha2.h>

#include <cstring>

namespace admission::history {
namespace {

// Bytes that may stand bare in a value (printable ASCII but the blank, '"', '\\' and '='), and
// bytes that stand for themselves inside quotes (printable ASCII but '"' and '\\').
struct ByteKinds {
  // Every byte marked plain is also marked quoted, since plain only takes more bytes away: the
  // blank and '='.
  bool plain[256] = {};
  bool quoted[256] = {};
  // Bytes the loop doesn't reach stay false in both tables, so control bytes, 0x7f and everything
  // from 0x80 up can stand neither bare nor as themselves in quotes.
  constexpr ByteKinds() {
    for (int c = ' '; c < 0x7f; ++c) {
      quoted[c] = c != '"' && c != '\\';
      plain[c] = quoted[c] && c != ' ' && c != '=';
    }
  }
};
constexpr ByteKinds kinds;

// The value of each lower-case hex digit; 0 for any other byte.
struct HexDigits {
  // The 0 for other bytes can't be told from the digit '0', so this table suits only text whose
  // digits are already checked; hex_value() is the one that tells a bad digit.
  std::uint8_t value[256] = {};
  constexpr HexDigits() {
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  }
};
constexpr HexDigits hex_digits;

// The parameter is unsigned so that a byte from 0x80 up indexes the table at 128 to 255; as a
// signed char it would be a negative index.
bool plain_byte(unsigned char c) { return kinds.plain[c]; }
bool quoted_as_is(unsigned char c) { return kinds.quoted[c]; }

// The length of the valid UTF-8 character of two to four bytes at text[at], 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  // Reads without a bounds check, so the bytes after the lead may be looked at only once the
  // length is known to fit in the text.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
  }
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points past U+10FFFF.
  if (lead == 0xe0 && byte(1) < 0xa0) return 0;
  // The bytes ed a0 80 would be the surrogate U+D800: a0 is above 9f, so the result is 0 and each
  // byte gets escaped by itself.
  if (lead == 0xed && byte(1) > 0x9f) return 0;
  if (lead == 0xf0 && byte(1) < 0x90) return 0;
  if (lead == 0xf4 && byte(1) > 0x8f) return 0;
  return length;
}

// Copies runs of ordinary bytes in one go and stops only at a byte that needs a decision: a UTF-8
// character, a short escape or \xHH.
void append_escaped(std::string& text, std::string_view value) {
  constexpr char hex[] = "0123456789abcdef";
  text.push_back('"');
  for (std::size_t at = 0; at < value.size();) {
    std::size_t run = at;
    while (run < value.size() && quoted_as_is(static_cast<unsigned char>(value[run]))) ++run;
    text.append(value.substr(at, run - at));
    at = run;
    // A value that ends with a run has no byte left to look at.
    if (at == value.size()) break;
    const auto c = static_cast<unsigned char>(value[at]);
    // A valid character is copied whole. Otherwise only this one byte is escaped and the next is
    // judged afresh, so a valid character right after a stray byte is still kept.
    if (c >= 0x80) {
      if (const std::size_t length = utf8_length(value, at)) {
        text.append(value.substr(at, length));
        at += length;
        continue;
      }
    }
    ++at;
    // The continue in these cases goes on with the outer loop; only the default leaves the switch
    // and reaches the \xHH step.
    switch (c) {
      case '"': text.append("\\\""); continue;
      case '\\': text.append("\\\\"); continue;
      case '\n': text.append("\\n"); continue;
      case '\r': text.append("\\r"); continue;
      case '\t': text.append("\\t"); continue;
      default: break;
    }
    if (c < ' ' || c >= 0x7f) {
      text.append("\\x").push_back(hex[c >> 4]);
      text.push_back(hex[c & 0xf]);
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  text.push_back('"');
}

// Upper-case digits give -1 too, so a hash or an escape has just one accepted spelling.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a quoted value at text[at] (the opening quote) into value; at ends past the closing quote.
bool read_quoted(std::string_view text, std::size_t& at, std::string& value) {
  // Appends to value without clearing it, which read_value() has done beforehand.
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (++at == text.size()) return false;
    switch (text[at]) {
      case '"': value.push_back('"'); break;
      case '\\': value.push_back('\\'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      case 'x': {
        // Both digits must lie within the text. In a="\x4" the second place holds the closing
        // quote, which passes this check and is then refused by hex_value().
        if (at + 2 >= text.size()) return false;
        const int high = hex_value(text[at + 1]);
        const int low = hex_value(text[at + 2]);
        if (high < 0 || low < 0) return false;
        value.push_back(static_cast<char>(high * 16 + low));
        // Leaves at on the second digit; the loop's own step moves past it.
        at += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

}  // namespace

namespace {

void append_bare_or_quoted(std::string& text, std::string_view value) {
  // An empty value counts as not plain and is written as "", because read_value() refuses a bare
  // value with nothing in it.
  bool plain = !value.empty();
  for (char c : value) plain = plain && plain_byte(static_cast<unsigned char>(c));
  if (plain) {
    text.append(value);
  } else {
    append_escaped(text, value);
  }
}

}  // namespace

void append_value(std::string& text, std::string_view value) {
  text.push_back(' ');
  append_bare_or_quoted(text, value);
}

// The key is written unchecked, so it must keep to lower-case letters, digits and '_', or
// parse_fields() will refuse the entry.
void append_field(std::string& text, std::string_view key, std::string_view value) {
  text.push_back(' ');
  text.append(key).push_back('=');
  append_bare_or_quoted(text, value);
}

std::array<char, hash_digits> hex_of(const std::uint8_t (&digest)[32]) {
  constexpr char hex[] = "0123456789abcdef";
  std::array<char, hash_digits> digits{};
  for (std::size_t k = 0; k < 32; ++k) {
    digits[2 * k] = hex[digest[k] >> 4];
    digits[2 * k + 1] = hex[digest[k] & 0xf];
  }
  return digits;
}

std::array<char, hash_digits> chain_hash(std::string_view previous_hash, std::string_view text) {
  // The previous hash goes in as its 32 bytes rather than its 64 digits, so that an entry of a
  // usual length takes a block less to hash.
  std::uint8_t previous[SHA256_DIGEST_SIZE] = {};
  if (previous_hash.size() == 2 * sizeof previous) {
    for (std::size_t k = 0; k < sizeof previous; ++k) {
      const auto high = static_cast<unsigned char>(previous_hash[2 * k]);
      const auto low = static_cast<unsigned char>(previous_hash[2 * k + 1]);
      // Two digits make one byte: "a3" gives 10 << 4 | 3, which is 163.
      previous[k] = static_cast<std::uint8_t>(hex_digits.value[high] << 4 | hex_digits.value[low]);
    }
  }
  sha256_ctx context{};
  sha256_init(&context);
  sha256_update(&context, sizeof previous, previous);
  sha256_update(&context, 1, reinterpret_cast<const std::uint8_t*>("\n"));
  sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  return hex_of(digest);
}

// Works from the end of the line, where the hash has a fixed place, so blanks in the text don't
// matter. Both results are views into line and last no longer than its bytes; use them only after
// true, as hash is set before its digits are checked.
bool split_line(std::string_view line, std::string_view& text, std::string_view& hash) {
  const std::size_t tail = hash_separator.size() + hash_digits;
  // Without this the unsigned subtraction below would wrap round on a short line.
  if (line.size() < tail) return false;
  const std::size_t at = line.size() - tail;
  if (line.substr(at, hash_separator.size()) != hash_separator) return false;
  hash = line.substr(at + hash_separator.size());
  for (char c : hash) {
    if (hex_value(c) < 0) return false;
  }
  text = line.substr(0, at);
  return true;
}

namespace {

// Reads one value at text[at] as append_value writes it (without its blank); at ends past it.
bool read_value(std::string_view text, std::size_t& at, std::string& value) {
  value.clear();
  if (at < text.size() && text[at] == '"') return read_quoted(text, at, value);
  // With no blank left, find() gives npos and the value runs to the end of the text.
  const std::size_t end = std::min(text.find(' ', at), text.size());
  value.assign(text.substr(at, end - at));
  at = end;
  if (value.empty()) return false;
  for (char c : value) {
    if (!plain_byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// After false, fields and ends may still hold what was read before the fault.
bool parse_fields(std::string_view text, std::vector<std::pair<std::string, std::string>>& fields,
                  std::vector<std::size_t>* ends) {
  fields.clear();
  if (ends != nullptr) ends->clear();
  std::size_t at = 0;
  while (at < text.size()) {
    if (!fields.empty()) {
      if (text[at] != ' ') return false;
      ++at;
    }
    // The '=' found may belong to a later field: in "a=b c d=e" the second key comes out as "c d",
    // and the key check refuses it for its blank.
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos || equals == at) return false;
    std::string key(text.substr(at, equals - at));
    for (char c : key) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    at = equals + 1;
    std::string value;
    if (!read_value(text, at, value)) return false;
    fields.emplace_back(std::move(key), std::move(value));
    if (ends != nullptr) ends->push_back(at);
  }
  // An empty text has no fields and is refused, so parse_entry() must settle an entry without
  // values before it calls this.
  return !fields.empty();
}

bool parse_entry(std::string_view text, Head& head, std::vector<std::pair<std::string, std::string>>& fields,
                 std::size_t& values_at) {
  std::size_t at = 0;
  // The order must match the one in which the writer puts the head together.
  std::string* parts[] = {&head.time, &head.user, &head.program, &head.pid, &head.action};
  for (std::string* part : parts) {
    if (part != parts[0]) {
      if (at >= text.size() || text[at] != ' ') return false;
      ++at;
    }
    if (!read_value(text, at, *part)) return false;
  }
  // Points at the blank before the first value, or at the end of the text when the action has
  // none.
  values_at = at;
  fields.clear();
  if (at == text.size()) return true;
  if (text[at] != ' ') return false;
  // A lone blank after the action leaves an empty text here, which is refused.
  return parse_fields(text.substr(at + 1), fields);
}

}  // namespace admission::history
