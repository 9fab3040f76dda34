// Synthetic applicant tables for timing the merit ranking: three percentage distributions
// over 52-byte records laid out like the office's applicant record.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace admission::bench {

using admission::StudentRecord;

enum class Distribution {
  Uniform,      // percentages spread evenly over 0..100
  Tied,         // only three distinct percentages
  Adversarial,  // a thousand classes of a thousand, record k at k % 1000: the most queue rotations
  Distinct,     // (timing only) almost every percentage distinct, spread over all of int32
  Shuffled,     // (timing only) the adversarial table's records in a random order
};

// A whole command-line argument as a number of type T.
template <class T>
bool parse_number(std::string_view s, T& out) {
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), out);
  return err == std::errc{} && end == s.data() + s.size();
}

inline std::optional<Distribution> parse_distribution(std::string_view s) {
  if (s == "uniform") return Distribution::Uniform;
  if (s == "tied") return Distribution::Tied;
  if (s == "adversarial") return Distribution::Adversarial;
  if (s == "distinct") return Distribution::Distinct;
  if (s == "shuffled") return Distribution::Shuffled;
  return std::nullopt;
}

// Five marks whose sum is 5 * percentage + extra (extra in 0..4), shuffled between subjects so that
// the records do not all look alike. Marks stay within [0, cap] whenever 5 * percentage + extra fits.
inline std::array<std::int32_t, 5> marks_for(std::int64_t percentage, std::int64_t cap,
                                             std::mt19937_64& rng) {
  const std::int64_t extra = percentage >= cap ? 0 : static_cast<std::int64_t>(rng() % 5);
  std::array<std::int64_t, 5> m;
  m.fill(percentage);
  for (std::int64_t unit = 0; unit < extra; ++unit) {  // below cap, 5 * cap has room for the extra
    std::size_t i = rng() % 5;
    while (m[i] >= cap) i = (i + 1) % 5;
    ++m[i];
  }
  for (int moves = 0; moves < 3; ++moves) {
    const std::size_t from = rng() % 5;
    const std::size_t to = rng() % 5;
    const std::int64_t room = std::min(m[from], cap - m[to]);
    if (from == to || room <= 0) continue;
    const std::int64_t amount = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(room + 1));
    m[from] -= amount;
    m[to] += amount;
  }
  std::array<std::int32_t, 5> out;
  for (std::size_t i = 0; i < 5; ++i) out[i] = static_cast<std::int32_t>(m[i]);
  return out;
}

inline std::int64_t draw_percentage(Distribution d, std::size_t k, std::mt19937_64& rng) {
  switch (d) {
    case Distribution::Uniform: return static_cast<std::int64_t>(rng() % 101);
    case Distribution::Tied: return std::array<std::int64_t, 3>{45, 60, 75}[rng() % 3];
    case Distribution::Adversarial:
    case Distribution::Shuffled: return static_cast<std::int64_t>(k % 1000);
    case Distribution::Distinct: return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()));
  }
  return 0;
}

inline StudentRecord make_record(Distribution d, std::size_t k, std::mt19937_64& rng) {
  StudentRecord r{};
  std::snprintf(r.name, sizeof r.name, "Applicant%09u", static_cast<unsigned>(k % 1'000'000'000));
  r.roll = static_cast<std::int32_t>(k + 1);
  const std::int64_t pct = draw_percentage(d, k, rng);
  // The distinct table's marks equal its percentage, with no room for extra or moves.
  const bool thousand = d == Distribution::Adversarial || d == Distribution::Shuffled;
  const std::int64_t cap = d == Distribution::Distinct ? pct : thousand ? 1000 : 100;
  const auto m = marks_for(pct, cap, rng);
  r.eng = m[0];
  r.math = m[1];
  r.science = m[2];
  r.sst = m[3];
  r.language = m[4];
  r.preference = static_cast<std::int32_t>(rng() % 3) + 1;
  r.stream = 1;  // one stream: the whole table is ranked together
  return r;
}

inline std::vector<StudentRecord> make_table(Distribution d, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<StudentRecord> table;
  table.reserve(n);
  for (std::size_t k = 0; k < n; ++k) table.push_back(make_record(d, k, rng));
  if (d == Distribution::Shuffled) std::shuffle(table.begin(), table.end(), rng);
  return table;
}

}  // namespace admission::bench
