// The administrator's settings file and the password hashes in it. The hashes are yescrypt
// crypt(3) strings from libxcrypt; the clear password is never stored.
#include "shell/admin_settings.h"
#include "records/file_access.h"
#include "records/replace_file.h"

#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <utility>

namespace admission {
namespace {

constexpr std::string_view user_key = "admin_user = ";
constexpr std::string_view hash_key = "admin_password_hash = ";
// Far more than the two lines ever need; a bigger file is not one admission-setup wrote.
constexpr std::size_t largest_settings_file = 4096;

bool is_blank_or_nul(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0';
}

bool has_blank_or_nul(std::string_view text) {
  for (char c : text) {
    if (is_blank_or_nul(c)) return true;
  }
  return false;
}

// The length of a well-formed UTF-8 sequence that starts text, or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length = byte(0) < 0x80   ? 1
                       : byte(0) < 0xC2 ? 0
                       : byte(0) < 0xE0 ? 2
                       : byte(0) < 0xF0 ? 3
                       : byte(0) < 0xF5 ? 4
                                        : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // No overlong forms, surrogates or values past U+10FFFF.
  if (length == 3 && ((byte(0) == 0xE0 && byte(1) < 0xA0) || (byte(0) == 0xED && byte(1) >= 0xA0))) return 0;
  if (length == 4 && ((byte(0) == 0xF0 && byte(1) < 0x90) || (byte(0) == 0xF4 && byte(1) >= 0x90))) return 0;
  return length;
}

// The characters of text as UTF-8; a byte that is no part of a well-formed sequence counts as one
// character of its own, as in a single-byte encoding.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    std::size_t length = utf8_sequence_length(text);
    text.remove_prefix(length == 0 ? 1 : length);
    ++count;
  }
  return count;
}

// Takes the value of one "key = value" line into its slot; false for an unknown key or a key
// that was already set.
bool take_setting(std::string_view line, std::optional<std::string_view>& user,
                  std::optional<std::string_view>& hash) {
  std::optional<std::string_view>* slot = nullptr;
  if (line.starts_with(user_key)) {
    slot = &user;
    line.remove_prefix(user_key.size());
  } else if (line.starts_with(hash_key)) {
    slot = &hash;
    line.remove_prefix(hash_key.size());
  } else {
    return false;
  }
  if (slot->has_value()) return false;
  *slot = line;
  return true;
}

// A yescrypt setting of the library's default cost, known to be good, to tell a hash that cannot
// be computed for want of memory from one whose setting is bad.
constexpr const char* known_good_setting = "$y$j9T$29.O9r3J865vHqsNl7nje1";

// crypt_ra of phrase with setting; empty on failure, with errno saying why.
std::string crypt_once(const std::string& phrase, const char* setting) {
  void* data = nullptr;
  int size = 0;
  errno = 0;
  const char* result = crypt_ra(phrase.c_str(), setting, &data, &size);
  int error = errno != 0 ? errno : EINVAL;
  std::string hash;
  if (result != nullptr && result[0] != '*') hash = result;
  if (data != nullptr) {
    explicit_bzero(data, static_cast<std::size_t>(size));
    std::free(data);
  }
  if (hash.empty()) errno = error;
  return hash;
}

// As crypt_once, with the cause of a failure found out: yescrypt says EINVAL whatever went wrong,
// a working memory it could not have included. When the known good setting fails as well, it is
// the memory that is short.
std::string crypt_string(const std::string& phrase, const char* setting) {
  std::string hash = crypt_once(phrase, setting);
  if (!hash.empty() || errno != EINVAL) return hash;
  if (crypt_once("", known_good_setting).empty()) {
    errno = ENOMEM;
  } else {
    errno = EINVAL;
  }
  return hash;
}

PasswordHashing password_hashing = crypt_string;

// Whether the file read is one that only its owner, root or this user, can have written.
bool trust_status(const struct stat& status, LoadResult& result) {
  if (status.st_uid != 0 && status.st_uid != geteuid()) {
    result.error = SettingsError::OwnedByOtherUser;
    result.owner = status.st_uid;
    return false;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    result.error = SettingsError::WritableByOthers;
    result.mode = status.st_mode & 07777;
    return false;
  }
  return true;
}

// --- The hash policy -----------------------------------------------------------------------

// The bounds on cost, each about a second of checking on a present-day machine (measured: bcrypt
// cost 14 takes 0.96 s, three million SHA-512 rounds 0.9 s,
// 0.95 s, thirty-two times yescrypt's usual work 0.78 s, scrypt's N*r*p of 2^21 0.96 s).
constexpr unsigned long bcrypt_cost_bound = 14;
constexpr unsigned long sha_rounds_bound = 3'000'000;
constexpr unsigned long sha_default_rounds = 5000;
constexpr double yescrypt_usual_work = 4096.0 * 32;  // N and r of the library's default, j9T
constexpr double yescrypt_work_bound = 40;           // times the usual
constexpr double scrypt_work_bound = 2097152;        // N*r*p

constexpr std::string_view itoa64 = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The value of one character of crypt's base 64; 64 for any other.
unsigned value64(char c) {
  const std::string_view::size_type at = itoa64.find(c);
  return at == std::string_view::npos ? 64 : static_cast<unsigned>(at);
}

// One number of yescrypt's parameters, in its variable-length encoding (the first character tells
// how many follow), plus `least`; none when the text ends or holds another character.
std::optional<double> yescrypt_number(std::string_view& text, double least) {
  if (text.empty() || value64(text[0]) > 63) return std::nullopt;
  unsigned c = value64(text[0]);
  text.remove_prefix(1);
  unsigned start = 0;
  unsigned end = 47;
  unsigned chars = 1;
  int bits = 0;
  double value = least;
  while (c > end) {
    value += std::ldexp(end + 1 - start, bits);
    start = end + 1;
    end = start + (62 - end) / 2;
    ++chars;
    bits += 6;
  }
  value += std::ldexp(c - start, bits);
  while (--chars > 0) {
    if (text.empty() || value64(text[0]) > 63) return std::nullopt;
    bits -= 6;
    value += std::ldexp(value64(text[0]), bits);
    text.remove_prefix(1);
  }
  return value;
}

// yescrypt's work against its usual, from the parameters after "$y$" or "$gy$": N times r times p,
// and half as much again for each of t (t = 31 takes 16 times as long as t = 0); none when they
// cannot be read.
std::optional<double> yescrypt_work(std::string_view params) {
  params = params.substr(0, params.find('$'));
  const std::optional<double> flavor = yescrypt_number(params, 0);
  const std::optional<double> n_log2 = yescrypt_number(params, 1);
  const std::optional<double> r = yescrypt_number(params, 1);
  if (!flavor || !n_log2 || !r) return std::nullopt;
  double p = 1;
  double t = 0;
  if (!params.empty()) {
    const std::optional<double> have = yescrypt_number(params, 1);
    if (!have) return std::nullopt;
    const auto flags = static_cast<unsigned>(*have);
    std::optional<double> value;
    if ((flags & 1) != 0 && !(value = yescrypt_number(params, 2))) return std::nullopt;
    if ((flags & 1) != 0) p = *value;
    if ((flags & 2) != 0 && !(value = yescrypt_number(params, 1))) return std::nullopt;
    if ((flags & 2) != 0) t = *value;
  }
  return std::ldexp(*r * p * (t + 2) / 2, static_cast<int>(std::min(*n_log2, 200.0))) / yescrypt_usual_work;
}

// scrypt's N*r*p from "$7$": N's log2 in one character, then r and p in five each, low bits first.
double scrypt_work(std::string_view params) {
  auto number = [&params](std::size_t at, std::size_t length) {
    double value = 0;
    for (std::size_t k = 0; k < length; ++k)
      value += std::ldexp(value64(params[at + k]), static_cast<int>(6 * k));
    return value;
  };
  return std::ldexp(number(1, 5) * number(6, 5), static_cast<int>(value64(params[0])));
}

std::string_view scheme_of(std::string_view hash) {
  constexpr std::pair<std::string_view, std::string_view> schemes[] = {
      {"$y$", "yescrypt"},       {"$gy$", "gost-yescrypt"}, {"$7$", "scrypt"},
      {"$2", "bcrypt"},          {"$6$", "SHA-512 crypt"},  {"$5$", "SHA-256 crypt"},
      {"$sha1$", "SHA-1 crypt"}, {"$md5", "Sun MD5 crypt"}, {"$1$", "MD5 crypt"},
      {"$3$", "the NT hash"},    {"_", "BSDi DES crypt"},
  };
  for (const auto& [prefix, name] : schemes) {
    if (hash.starts_with(prefix)) return name;
  }
  return "DES crypt";
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Why checking against hash would take more than about a second; empty when it would not.
std::string excess_cost(std::string_view hash) {
  const std::string_view scheme = scheme_of(hash);
  if (hash.starts_with("$2")) {
    const unsigned long cost = std::strtoul(std::string(hash.substr(4, 2)).c_str(), nullptr, 10);
    if (cost <= bcrypt_cost_bound) return {};
    return "bcrypt of cost " + std::to_string(cost) + ", more than " + std::to_string(bcrypt_cost_bound);
  }
  if (hash.starts_with("$5$") || hash.starts_with("$6$")) {
    constexpr std::string_view rounds_key = "rounds=";
    unsigned long rounds = sha_default_rounds;
    if (hash.substr(3).starts_with(rounds_key)) {
      rounds = std::strtoul(std::string(hash.substr(3 + rounds_key.size())).c_str(), nullptr, 10);
    }
    if (rounds <= sha_rounds_bound) return {};
    return std::string(scheme) + " of " + std::to_string(rounds) + " rounds, more than " +
           std::to_string(sha_rounds_bound);
  }
  if (hash.starts_with("$y$") || hash.starts_with("$gy$")) {
    const std::optional<double> work = yescrypt_work(hash.substr(hash.find('$', 1) + 1));
    if (work && *work <= yescrypt_work_bound) return {};
    if (!work) return std::string(scheme) + " of parameters that cannot be read";
    return std::string(scheme) + " of " + number_text(*work) + " times the usual work, more than " +
           number_text(yescrypt_work_bound);
  }
  if (hash.starts_with("$7$")) {
    const double work = scrypt_work(hash.substr(3));
    if (work <= scrypt_work_bound) return {};
    return "scrypt of N*r*p " + number_text(work) + ", more than " + number_text(scrypt_work_bound);
  }
  return {};
}

}  // namespace

HashRating rate_hash(std::string_view hash) {
  const std::string text(hash);
  if (crypt_checksalt(text.c_str()) != CRYPT_SALT_OK)
    return {HashProblem::WeakScheme, std::string(scheme_of(hash))};
  std::string excess = excess_cost(hash);
  if (!excess.empty()) return {HashProblem::TooCostly, std::move(excess)};
  return {};
}

LoadResult load_admin_settings(const char* path) {
  LoadResult result;
  std::string text;
  struct stat status {};
  // Only a regular file under its own name is read, opened so that a FIFO put in its place
  // cannot hang the login.
  FileError error = read_small_file(path, OpenCheck::RegularFileNoLink, largest_settings_file, text, &status);
  if (error.kind == FileError::Kind::SymbolicLink) {
    result.error = SettingsError::SymbolicLink;
    return result;
  }
  if (error.kind == FileError::Kind::NotRegular) {
    result.error = SettingsError::NotPlainFile;
    return result;
  }
  bool readable_but_unusable = error.kind == FileError::Kind::System && error.number == EFBIG;
  if (error && !readable_but_unusable) {
    result.error = error.is_missing() ? SettingsError::Missing : SettingsError::Unreadable;
    result.error_number = error.number;
    return result;
  }
  if (!error && !trust_status(status, result)) return result;
  std::optional<AdminSettings> settings;
  if (!error) settings = parse_admin_settings(text);
  if (!settings) {
    result.error = SettingsError::Malformed;
    return result;
  }
  const HashRating rating = rate_hash(settings->password_hash);
  if (rating.problem != HashProblem::None) {
    result.error =
        rating.problem == HashProblem::WeakScheme ? SettingsError::WeakHash : SettingsError::CostlyHash;
    result.hash_reason = rating.reason;
    return result;
  }
  result.settings = std::move(*settings);
  return result;
}

std::optional<AdminSettings> parse_admin_settings(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string_view::size_type split = text.find('\n');
  if (split == std::string_view::npos) return std::nullopt;
  std::optional<std::string_view> user;
  std::optional<std::string_view> hash;
  // A third line stays in the second value, where its line end makes that value invalid.
  if (!take_setting(text.substr(0, split), user, hash) || !take_setting(text.substr(split + 1), user, hash)) {
    return std::nullopt;
  }
  if (!user || !hash || !is_valid_credential(*user) || !is_valid_hash(*hash)) return std::nullopt;
  return AdminSettings{std::string(*user), std::string(*hash)};
}

std::string format_admin_settings(const AdminSettings& settings) {
  std::string text;
  text.append(user_key).append(settings.user).append("\n");
  text.append(hash_key).append(settings.password_hash).append("\n");
  return text;
}

bool is_valid_credential(std::string_view text) {
  return !text.empty() && character_count(text) <= longest_credential && !has_blank_or_nul(text);
}

std::string hash_password(std::string_view password) {
  if (password.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return {};
  }
  char* setting = crypt_gensalt_ra("$y$", 0, nullptr, 0);
  if (setting == nullptr) return {};
  std::string phrase(password);
  std::string hash = crypt_string(phrase, setting);
  int error = errno;
  wipe(phrase);
  std::free(setting);
  errno = error;
  return hash;
}

std::optional<bool> check_password(std::string_view password, std::string_view stored_hash) {
  // A NUL would cut the C strings short and let a different password or hash pass for this one.
  if (password.find('\0') != std::string_view::npos || stored_hash.find('\0') != std::string_view::npos) {
    return false;
  }
  // crypt refuses a longer phrase (ERANGE), so no hash can be of it.
  if (password.size() >= CRYPT_MAX_PASSPHRASE_SIZE) return false;
  std::string phrase(password);
  std::string setting(stored_hash);
  std::string computed = password_hashing(phrase, setting.c_str());
  int error = errno;
  wipe(phrase);
  if (computed.empty()) {
    errno = error;
    return std::nullopt;
  }
  return same_bytes_constant_time(computed, stored_hash);
}

PasswordHashing use_password_hashing(PasswordHashing hashing) {
  return std::exchange(password_hashing, hashing);
}

bool is_valid_hash(std::string_view hash) {
  // The shapes of crypt(5), one per scheme, each ending in the scheme's whole hash. Each shape
  // begins with its scheme's prefix, so only the shape of the prefix the hash begins with is tried.
  struct Shape {
    std::string_view prefix;
    std::regex whole;
  };
  static const Shape shapes[] = {
      {"$y$", std::regex(R"(\$y\$[./A-Za-z0-9]+\$[./A-Za-z0-9]{0,86}\$[./A-Za-z0-9]{43})")},
      {"$gy$", std::regex(R"(\$gy\$[./A-Za-z0-9]+\$[./A-Za-z0-9]{0,86}\$[./A-Za-z0-9]{43})")},
      {"$7$", std::regex(R"(\$7\$[./A-Za-z0-9]{11,97}\$[./A-Za-z0-9]{43})")},
      {"$2", std::regex(R"(\$2[abxy]\$[0-9]{2}\$[./A-Za-z0-9]{53})")},
      {"$6$", std::regex(R"(\$6\$(rounds=[1-9][0-9]+\$)?[^$:\n]{1,16}\$[./0-9A-Za-z]{86})")},
      {"$5$", std::regex(R"(\$5\$(rounds=[1-9][0-9]+\$)?[^$:\n]{1,16}\$[./0-9A-Za-z]{43})")},
      {"$sha1$",
       std::regex(R"(\$sha1\$[1-9][0-9]+\$[./0-9A-Za-z]{1,64}\$[./0-9A-Za-z]{8,64}[./0-9A-Za-z]{32})")},
      {"$md5", std::regex(R"(\$md5(,rounds=[1-9][0-9]+)?\$[./0-9A-Za-z]{8}\${1,2}[./0-9A-Za-z]{22})")},
      {"$1$", std::regex(R"(\$1\$[^$:\n]{1,8}\$[./0-9A-Za-z]{22})")},
      {"$3$", std::regex(R"(\$3\$\$[0-9a-f]{32})")},
      {"_", std::regex(R"(_[./0-9A-Za-z]{19})")},
      // DES has no prefix: its shape is tried when no other prefix fits.
      {"", std::regex(R"([./0-9A-Za-z]{13})")},
  };
  if (hash.size() >= CRYPT_OUTPUT_SIZE || has_blank_or_nul(hash)) return false;
  for (const Shape& shape : shapes) {
    if (hash.starts_with(shape.prefix)) return std::regex_match(hash.begin(), hash.end(), shape.whole);
  }
  return false;
}

bool same_bytes_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

void wipe(std::string& secret) {
  // The whole capacity, since a longer earlier value may have left bytes past the end.
  secret.resize(secret.capacity());
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

FileError write_admin_settings(const char* path, const AdminSettings& settings) {
  return replace_file(path, format_admin_settings(settings), S_IRUSR | S_IWUSR);
}

}  // namespace admission
