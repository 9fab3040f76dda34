// The rule of admission-offers. One merit order serves every stream: percentage, highest first,
// then the total of the five marks, highest first, then register order. In that order each
// applicant is offered the highest ranked of up to three streams that the percentage reaches and
// that has a seat free; the others ranked higher, which the percentage reaches, keep the applicant
// on their waiting lists. Rounds only move applicants up: an accepted seat stays, an open offer
// gives way only to a higher choice, and a decline or an expiry takes the applicant off every list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "offers/offer_files.h"
#include "records/records.h"

namespace admission::offers {

// Up to three ranked stream codes in one byte, two bits each, the first choice lowest.
using RankedChoices = std::uint8_t;
// The registered stream, then the further ones; codes outside 1 to 3, and repeats, are left out.
RankedChoices rank_choices(std::int32_t registered, std::int32_t second, std::int32_t third);
// The stream code of choice k (0, 1 or 2); 0 when there is none.
inline std::int32_t choice_at(RankedChoices choices, std::size_t k) { return (choices >> (2 * k)) & 3; }
// The place (0 to 2) of a stream code among the choices; 3 when it is not one of them.
std::size_t rank_of(RankedChoices choices, std::int32_t stream_code);

// The truncated mean of the five marks, from their total: the record's percentage.
inline std::int32_t percentage_of_total(std::int64_t total) { return static_cast<std::int32_t>(total / 5); }
inline std::int64_t total_of(const StudentRecord& record) {
  return std::int64_t{record.eng} + record.math + record.science + record.sst + record.language;
}

// The merit order as one sortable key an applicant: ascending keys are the merit order. The
// percentage follows the total (both only grow together), so the total, highest first, then the
// position decide it. Positions take 28 bits.
inline constexpr std::size_t position_bits = 28;
inline constexpr std::uint64_t max_applicants = (std::uint64_t{1} << position_bits) - 1;
inline std::uint64_t merit_key(std::int64_t total, std::size_t position) {
  constexpr std::int64_t lowest = -5 * (std::int64_t{1} << 31);
  const auto above_lowest = static_cast<std::uint64_t>(total - lowest);  // below 2^35
  const std::uint64_t inverted = ((std::uint64_t{1} << 35) - 1) - above_lowest;
  return (inverted << position_bits) | position;
}
inline std::size_t position_of_key(std::uint64_t key) {
  return static_cast<std::size_t>(key & ((std::uint64_t{1} << position_bits) - 1));
}
// Sorts the keys in increasing order, a radix sort over the bits that differ between them.
void sort_merit_keys(std::vector<std::uint64_t>& keys);

// Everything a round or a list needs of every applicant, in register order, and the merit order.
// Each word of `order` holds the applicant's position in the register in its low 28 bits; once
// mark_standing() has run, the bits above hold what the waiting lists need of the applicant, so
// that a walk down the merit order reads one word after another rather than jumping through the
// entries. A round of a million applicants then costs less than sorting their records does.
struct Applicants {
  std::vector<OfferEntry> entries;
  std::vector<RankedChoices> choices;
  std::vector<std::uint64_t> order;  // merit keys, sorted: order[k] is the applicant ranked k+1
  std::size_t size() const { return entries.size(); }
  std::size_t ranked(std::size_t k) const { return position_of_key(order[k]); }
};

// The stream (its place in `streams`) the applicant holds or last held: the latest offer; -1 for none.
int held_stream(const OfferEntry& entry);
inline Response response_of(const OfferEntry& entry) { return static_cast<Response>(entry.response); }
// Holds an open offer or an accepted seat.
bool holds_place(const OfferEntry& entry);

// Writes into the sorted order what the lists need of each applicant under the criteria: the
// choices, which streams the percentage reaches (a stream without seats counts as reached by
// nobody), the stream held and whether the applicant has answered. Call it again after changing
// entries other than through make_round.
void mark_standing(Applicants& applicants, const CriteriaRecord& criteria);
// On the waiting list of the stream at place s (word of the marked order): not accepted, not
// declined or expired, the stream ranked above what is held, its requirement reached, and seats.
bool waits_for(std::uint64_t word, std::size_t s);

// Makes round `round` (1 for the first) over marked applicants whose entries hold the rounds before.
void make_round(Applicants& applicants, const CriteriaRecord& criteria, std::uint16_t round);

struct StreamCounts {
  std::int64_t seats = 0;
  std::int64_t accepted = 0;
  std::int64_t open = 0;              // open offers, of any round
  std::int64_t offered_in_round = 0;  // open offers made in the round counted
  std::int64_t declined = 0;
  std::int64_t expired = 0;
  std::int64_t waiting = 0;
  std::int64_t free() const { return seats - accepted - open > 0 ? seats - accepted - open : 0; }
};
std::array<StreamCounts, stream_count> count_streams(const Applicants& applicants,
                                                     const CriteriaRecord& criteria, std::size_t round);

// What must always be zero: applicants who have not accepted a seat and wait for a stream in which
// someone lower in the merit order holds an offer or a seat, and streams holding more offers and
// accepted seats than they have seats. Reads the marks of mark_standing().
struct SelfCheck {
  std::uint64_t passed_over = 0;
  std::size_t over_seats = 0;
  bool clean() const { return passed_over == 0 && over_seats == 0; }
};
SelfCheck self_check(const Applicants& applicants, const CriteriaRecord& criteria);

// Calls visit(merit_index, position_in_register, place) for each applicant on the waiting list of
// the stream at s, in merit order, place counting from 1.
template <class Visit>
void for_each_waiting(const Applicants& applicants, std::size_t s, Visit&& visit) {
  std::uint64_t place = 0;
  for (std::size_t k = 0; k < applicants.size(); ++k) {
    if (waits_for(applicants.order[k], s)) visit(k, applicants.ranked(k), ++place);
  }
}

// Records a response to the open offer in the current round; false when there is none to answer.
bool respond(OfferEntry& entry, Response response, std::uint16_t round);
// Forgets what round `round` wrote: its offers and the responses recorded while it was current.
void withdraw_round(std::vector<OfferEntry>& entries, std::uint16_t round);

}  // namespace admission::offers
