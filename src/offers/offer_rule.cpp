// The round: each stream walks the merit order once, offering its free seats to the applicants
// on its waiting list. An applicant who takes a higher choice gives the lower seat back, and that
// stream's walk goes on from where it stopped: nobody above that point can be waiting for it,
// since an applicant only leaves a waiting list, never joins one, while the round is made. So each
// stream's walk passes each applicant once, and the outcome is the one serial dictatorship gives.
#include "offers/offer_rule.h"

#include <algorithm>

#include "selection/allotment.h"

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
  const unsigned top = 64 - static_cast<unsigned>(__builtin_clzll(varying));
  for (unsigned shift = static_cast<unsigned>(__builtin_ctzll(varying)); shift < top; shift += digit_bits) {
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

bool waits_for(const OfferEntry& entry, RankedChoices choices, const CriteriaRecord& criteria, std::size_t s) {
  if (response_of(entry) != Response::None) return false;
  const Stream& stream = streams[s];
  const std::size_t wanted = rank_of(choices, code(stream.code));
  if (wanted == 3 || criteria.*stream.seats <= 0) return false;
  if (!reaches_requirement(percentage_of_total(entry.total), criteria, stream)) return false;
  const int held = held_stream(entry);
  // A stream held that is not among the choices (the register changed) ranks above them all.
  return held < 0 || wanted < rank_of(choices, code(streams[static_cast<std::size_t>(held)].code));
}

void make_round(Applicants& applicants, const CriteriaRecord& criteria, std::uint16_t round) {
  std::array<std::int64_t, stream_count> free{};
  for (std::size_t s = 0; s < stream_count; ++s) free[s] = criteria.*streams[s].seats;
  for (const OfferEntry& entry : applicants.entries) {
    if (holds_place(entry)) --free[static_cast<std::size_t>(held_stream(entry))];
  }
  std::array<std::size_t, stream_count> walked{};
  const std::size_t n = applicants.size();
  for (bool seat_given_back = true; seat_given_back;) {
    seat_given_back = false;
    for (std::size_t s = 0; s < stream_count; ++s) {
      while (free[s] > 0 && walked[s] < n) {
        const std::size_t p = applicants.ranked(walked[s]++);
        OfferEntry& entry = applicants.entries[p];
        if (!waits_for(entry, applicants.choices[p], criteria, s)) continue;
        if (const int held = held_stream(entry); held >= 0) {
          const auto h = static_cast<std::size_t>(held);
          ++free[h];
          seat_given_back = true;
          // An offer of this same round that gives way was never published.
          if (entry.offered_round[h] == round) entry.offered_round[h] = 0;
        }
        entry.offered_round[s] = round;
        --free[s];
      }
    }
  }
}

std::array<StreamCounts, stream_count> count_streams(const Applicants& applicants, const CriteriaRecord& criteria,
                                                     std::size_t round) {
  std::array<StreamCounts, stream_count> counts{};
  for (std::size_t s = 0; s < stream_count; ++s) counts[s].seats = criteria.*streams[s].seats;
  for (std::size_t p = 0; p < applicants.size(); ++p) {
    const OfferEntry& entry = applicants.entries[p];
    if (const int held = held_stream(entry); held >= 0) {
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
    for (std::size_t s = 0; s < stream_count; ++s) {
      if (waits_for(entry, applicants.choices[p], criteria, s)) ++counts[s].waiting;
    }
  }
  return counts;
}

SelfCheck self_check(const Applicants& applicants, const CriteriaRecord& criteria) {
  // The lowest place in the merit order at which each stream holds an offer or a seat.
  std::array<std::size_t, stream_count> lowest_holder{};
  std::array<bool, stream_count> held_at_all{};
  std::array<std::int64_t, stream_count> held{};
  for (std::size_t k = 0; k < applicants.size(); ++k) {
    const OfferEntry& entry = applicants.entries[applicants.ranked(k)];
    if (!holds_place(entry)) continue;
    const auto s = static_cast<std::size_t>(held_stream(entry));
    lowest_holder[s] = k;
    held_at_all[s] = true;
    ++held[s];
  }
  SelfCheck check;
  for (std::size_t k = 0; k < applicants.size(); ++k) {
    const std::size_t p = applicants.ranked(k);
    for (std::size_t s = 0; s < stream_count; ++s) {
      if (held_at_all[s] && lowest_holder[s] > k &&
          waits_for(applicants.entries[p], applicants.choices[p], criteria, s)) {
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
