// One entry of the history: a line of fields separated by blanks: the time, the user, the
// program, its process id and the action, then the action's values as key=value, then the
// entry's hash. Values that could be mistaken for the line's structure are quoted and escaped, so
// that no text in an entry, a name with a line feed or a quote above all, can make another entry.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace admission::history {

inline constexpr std::size_t hash_digits = 64;  // a SHA-256 in lower-case hex
inline constexpr std::string_view hash_separator = " ";
// The hash that the first entry follows.
inline constexpr std::string_view first_previous_hash =
    "0000000000000000000000000000000000000000000000000000000000000000";

// One value of an entry, kept as the text it is written as: a whole number, or a text.
struct Field {
  Field(std::string_view field_key, std::string_view text) : key(field_key), value(text) {}
  Field(std::string_view field_key, const char* text) : key(field_key), value(text) {}
  Field(std::string_view field_key, std::int64_t number) : key(field_key), value(std::to_string(number)) {}
  Field(std::string_view field_key, std::uint64_t number) : key(field_key), value(std::to_string(number)) {}
  Field(std::string_view field_key, int number) : key(field_key), value(std::to_string(number)) {}
  std::string_view key;  // lower case letters, digits and '_'
  std::string value;
};

// Appends " value": bare when it is plain printable ASCII without blanks, quotes, backslashes or
// '=', and otherwise quoted and escaped as below.
void append_value(std::string& text, std::string_view value);
// Appends " key=value", the value bare when it is plain printable ASCII without blanks, quotes,
// backslashes or '=', and otherwise in double quotes with \" \\ \n \r \t and \xHH for every other
// control byte and every byte that is not part of a valid UTF-8 character.
void append_field(std::string& text, std::string_view key, std::string_view value);
// Appends " key=N" for a whole number.
template <std::integral Number>
void append_field(std::string& text, std::string_view key, Number number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.push_back(' ');
  text.append(key).push_back('=');
  text.append(digits, static_cast<std::size_t>(end - digits));
}

// The hash of an entry: SHA-256 over the previous entry's hash (its 32 bytes), a line feed and the
// entry's text, which is its line up to the blank before its own hash.
std::array<char, hash_digits> chain_hash(std::string_view previous_hash, std::string_view text);

// The text and hash of a line (without its line end); false when it does not end in a blank and
// 64 lower-case hex digits.
bool split_line(std::string_view line, std::string_view& text, std::string_view& hash);

// The fields of an entry's text in order, their values unescaped; false when the text is not a
// sequence of key=value fields as append_field writes them.
// `ends`, when given, receives where each field ends in the text.
bool parse_fields(std::string_view text, std::vector<std::pair<std::string, std::string>>& fields,
                  std::vector<std::size_t>* ends = nullptr);

// The five fields every entry begins with.
struct Head {
  std::string time, user, program, pid, action;
};
// An entry's text read back: its head, and its values from `values_at` on (" key=value ...").
bool parse_entry(std::string_view text, Head& head, std::vector<std::pair<std::string, std::string>>& fields,
                 std::size_t& values_at);

// The hex digits of a SHA-256 digest.
std::array<char, hash_digits> hex_of(const std::uint8_t (&digest)[32]);

}  // namespace admission::history
