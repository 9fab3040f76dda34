// The round: each stream walks the merit order once, offering its free seats to the applicants
// on its waiting list. An applicant who takes a higher choice gives the lower seat back, and that
// stream's walk goes on from where it stopped: nobody above that point can be waiting for it,
// since an applicant only leaves a waiting list, never joins one, while the round is made. So each
// stream's walk passes each applicant once, and the outcome is the one serial dictatorship gives.
#include "offers/offer_rule.h"

#include <algorithm>

#include "selection/allotment_rule.h"

namespace admission::offers {

RankedChoices rank_choices(std::int32_t registered, std::int32_t second, std::int32_t third) {
  RankedChoices packed = 0;
  std::size_t count = 0;
  for (const std::int32_t stream_code : {registered, second, third}) {
    if (stream_of(stream_code) == nullptr || rank_of(packed, stream_code) < count) continue;
    packed = static_cast<RankedChoices>(packed | (stream_code << (2 * count)));
    ++count;
  }
  return packed;
}

std::size_t rank_of(RankedChoices choices, std::int32_t stream_code) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (choice_at(choices, k) == stream_code && stream_code != 0) return k;
  }
  return 3;
}

void sort_merit_keys(std::vector<std::uint64_t>& keys) {
  if (keys.size() < 2) return;
  std::uint64_t all_and = ~std::uint64_t{0};
  std::uint64_t all_or = 0;
  for (const std::uint64_t key : keys) {
    all_and &= key;
    all_or |= key;
  }
  const std::uint64_t varying = all_and ^ all_or;
  if (varying == 0) return;
  std::vector<std::uint64_t> other(keys.size());
  constexpr unsigned digit_bits = 11;
  constexpr std::size_t buckets = std::size_t{1} << digit_bits;
  const auto top = 64 - static_cast<unsigned>(__builtin_clzll(varying));
  for (auto shift = static_cast<unsigned>(__builtin_ctzll(varying)); shift < top; shift += digit_bits) {
    if (((varying >> shift) & (buckets - 1)) == 0) continue;
    std::vector<std::size_t> start(buckets + 1, 0);
    for (const std::uint64_t key : keys) ++start[((key >> shift) & (buckets - 1)) + 1];
    for (std::size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
    for (const std::uint64_t key : keys) other[start[(key >> shift) & (buckets - 1)]++] = key;
    keys.swap(other);
  }
}

int held_stream(const OfferEntry& entry) {
  int held = -1;
  std::uint16_t latest = 0;
  for (std::size_t s = 0; s < stream_count; ++s) {
    if (entry.offered_round[s] > latest) {
      latest = entry.offered_round[s];
      held = static_cast<int>(s);
    }
  }
  return held;
}

bool holds_place(const OfferEntry& entry) {
  const Response response = response_of(entry);
  return held_stream(entry) >= 0 && (response == Response::None || response == Response::Accepted);
}

namespace {

// The marks above the position: the choices and the stream held (its place + 1) side by side, so
// that the eight bits of both look up the streams waited for; then the streams reached, then
// whether the applicant has answered.
constexpr unsigned choices_shift = position_bits;
constexpr unsigned held_shift = choices_shift + 6;
constexpr unsigned reached_shift = held_shift + 2;
constexpr unsigned answered_shift = reached_shift + 3;
constexpr std::uint64_t position_mask = (std::uint64_t{1} << position_bits) - 1;

// For each choices byte and stream held: the streams ranked above what is held (all of the
// choices when nothing is held; none when the stream held is not among them, which happens only
// when the register changed, since such a stream then ranks above them all).
constexpr std::array<std::uint8_t, 256> wanted_streams = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned index = 0; index < 256; ++index) {
    const auto choices = static_cast<RankedChoices>(index & 63);
    const int held = static_cast<int>(index >> 6) - 1;
    std::size_t held_rank = 3;  // nothing held: every choice is above it
    if (held >= 0) {
      held_rank = 0;
      while (held_rank < 3 && ((choices >> (2 * held_rank)) & 3) != static_cast<unsigned>(held + 1))
        ++held_rank;
      if (held_rank == 3) continue;
    }
    for (std::size_t k = 0; k < held_rank; ++k) {
      const unsigned stream_code = (choices >> (2 * k)) & 3;
      if (stream_code != 0)
        table[index] = static_cast<std::uint8_t>(table[index] | (1U << (stream_code - 1)));
    }
  }
  return table;
}();

std::uint64_t with_held(std::uint64_t word, int held) {
  return (word & ~(std::uint64_t{3} << held_shift)) | (static_cast<std::uint64_t>(held + 1) << held_shift);
}

std::uint64_t standing_word(std::size_t position, const OfferEntry& entry, RankedChoices choices,
                            const CriteriaRecord& criteria) {
  std::uint64_t reached = 0;
  for (std::size_t s = 0; s < stream_count; ++s) {
    const Stream& stream = streams[s];
    if (criteria.*stream.seats > 0 && reaches_requirement(percentage_of_total(entry.total), criteria, stream))
      reached |= std::uint64_t{1} << s;
  }
  const std::uint64_t answered = response_of(entry) == Response::None ? 0 : 1;
  const std::uint64_t word = position | (std::uint64_t{choices} << choices_shift) |
                             (reached << reached_shift) | (answered << answered_shift);
  return holds_place(entry) ? with_held(word, held_stream(entry)) : word;
}

int held_of_word(std::uint64_t word) { return static_cast<int>((word >> held_shift) & 3) - 1; }

// The streams, as bits by place, whose waiting lists hold the applicant.
unsigned waited_streams(std::uint64_t word) {
  if ((word >> answered_shift) & 1) return 0;
  return wanted_streams[(word >> choices_shift) & 255] & static_cast<unsigned>((word >> reached_shift) & 7);
}

}  // namespace

void mark_standing(Applicants& applicants, const CriteriaRecord& criteria) {
  // The entries are visited in merit order, all over memory: each is fetched a little ahead.
  constexpr std::size_t ahead = 16;
  const std::size_t n = applicants.order.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + ahead < n) {
      const std::size_t later = position_of_key(applicants.order[k + ahead]);
      __builtin_prefetch(&applicants.entries[later]);
      __builtin_prefetch(&applicants.choices[later]);
    }
    std::uint64_t& word = applicants.order[k];
    const std::size_t p = position_of_key(word);
    word = standing_word(p, applicants.entries[p], applicants.choices[p], criteria);
  }
}

bool waits_for(std::uint64_t word, std::size_t s) { return (waited_streams(word) >> s) & 1; }

void make_round(Applicants& applicants, const CriteriaRecord& criteria, std::uint16_t round) {
  std::array<std::int64_t, stream_count> free{};
  for (std::size_t s = 0; s < stream_count; ++s) free[s] = criteria.*streams[s].seats;
  for (const std::uint64_t word : applicants.order) {
    if (const int held = held_of_word(word); held >= 0) --free[static_cast<std::size_t>(held)];
  }
  std::array<std::size_t, stream_count> walked{};
  const std::size_t n = applicants.size();
  for (bool seat_given_back = true; seat_given_back;) {
    seat_given_back = false;
    for (std::size_t s = 0; s < stream_count; ++s) {
      while (free[s] > 0 && walked[s] < n) {
        std::uint64_t& word = applicants.order[walked[s]++];
        if (!waits_for(word, s)) continue;
        OfferEntry& entry = applicants.entries[word & position_mask];
        if (const int held = held_of_word(word); held >= 0) {
          const auto h = static_cast<std::size_t>(held);
          ++free[h];
          seat_given_back = true;
          // An offer of this same round that gives way was never published.
          if (entry.offered_round[h] == round) entry.offered_round[h] = 0;
        }
        entry.offered_round[s] = round;
        word = with_held(word, static_cast<int>(s));
        --free[s];
      }
    }
  }
}

std::array<StreamCounts, stream_count> count_streams(const Applicants& applicants,
                                                     const CriteriaRecord& criteria, std::size_t round) {
  std::array<StreamCounts, stream_count> counts{};
  for (std::size_t s = 0; s < stream_count; ++s) counts[s].seats = criteria.*streams[s].seats;
  for (const OfferEntry& entry : applicants.entries) {
    const int held = held_stream(entry);
    if (held < 0) continue;
    StreamCounts& count = counts[static_cast<std::size_t>(held)];
    switch (response_of(entry)) {
      case Response::None:
        ++count.open;
        if (entry.offered_round[held] == round) ++count.offered_in_round;
        break;
      case Response::Accepted: ++count.accepted; break;
      case Response::Declined: ++count.declined; break;
      case Response::Expired: ++count.expired; break;
    }
  }
  for (const std::uint64_t word : applicants.order) {
    const unsigned waited = waited_streams(word);
    for (std::size_t s = 0; s < stream_count; ++s) counts[s].waiting += (waited >> s) & 1;
  }
  return counts;
}

SelfCheck self_check(const Applicants& applicants, const CriteriaRecord& criteria) {
  // The lowest place in the merit order at which each stream holds an offer or a seat.
  std::array<std::size_t, stream_count> lowest_holder{};
  std::array<bool, stream_count> held_at_all{};
  std::array<std::int64_t, stream_count> held{};
  for (std::size_t k = 0; k < applicants.size(); ++k) {
    const int stream = held_of_word(applicants.order[k]);
    if (stream < 0) continue;
    const auto s = static_cast<std::size_t>(stream);
    lowest_holder[s] = k;
    held_at_all[s] = true;
    ++held[s];
  }
  SelfCheck check;
  for (std::size_t k = 0; k < applicants.size(); ++k) {
    const unsigned waited = waited_streams(applicants.order[k]);
    for (std::size_t s = 0; s < stream_count; ++s) {
      if (((waited >> s) & 1) != 0 && held_at_all[s] && lowest_holder[s] > k) {
        ++check.passed_over;
        break;
      }
    }
  }
  for (std::size_t s = 0; s < stream_count; ++s) {
    if (held[s] > std::max<std::int64_t>(criteria.*streams[s].seats, 0)) ++check.over_seats;
  }
  return check;
}

bool respond(OfferEntry& entry, Response response, std::uint16_t round) {
  if (held_stream(entry) < 0 || response_of(entry) != Response::None) return false;
  entry.response = static_cast<std::uint8_t>(response);
  entry.response_round = round;
  return true;
}

void withdraw_round(std::vector<OfferEntry>& entries, std::uint16_t round) {
  for (OfferEntry& entry : entries) {
    for (std::uint16_t& offered : entry.offered_round) {
      if (offered == round) offered = 0;
    }
    if (entry.response_round == round) {
      entry.response_round = 0;
      entry.response = static_cast<std::uint8_t>(Response::None);
    }
  }
}

}  // namespace admission::offers
