// The files of admission-offers: the rounds made and every applicant's offers and response
// (`offers`), and the further choices of the applicants who ranked more than one stream
// (`offer_choices`). Both sit beside the register and are always replaced whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/file_access.h"
#include "records/records.h"

namespace admission::offers {

namespace offer_file {
inline constexpr const char* offers = "offers";
inline constexpr const char* choices = "offer_choices";
}  // namespace offer_file

inline constexpr std::size_t stream_count = std::size(streams);

enum class Response : std::uint8_t { None = 0, Accepted = 1, Declined = 2, Expired = 3 };
// "accepted", "declined" or "expired"; `open` for an offer without a response yet.
const char* response_word(Response response, const char* open);

// One applicant of the register, at the same position as in the register: 24 bytes on disk.
// The offers are kept by stream with the round that made each, so that withdrawing a round is
// forgetting what that round wrote; the latest offer is the one the applicant holds.
struct OfferEntry {
  std::int64_t total = 0;  // the five marks' sum when the last round read the register
  std::int32_t roll = 0;   // the roll at that position then, to tell a register replaced
  std::uint16_t offered_round[stream_count] = {};  // by place in `streams`; 0: never offered
  std::uint16_t response_round = 0;                // the round current when the response came
  std::uint8_t response = 0;                       // a Response
  std::uint8_t preference = 0;  // the stream registered, 1 to 3, or 0, when the last round read it
  std::uint8_t unused[2] = {};
};
static_assert(sizeof(OfferEntry) == 24);
static_assert(offsetof(OfferEntry, roll) == 8);
static_assert(offsetof(OfferEntry, offered_round) == 12);
static_assert(offsetof(OfferEntry, response_round) == 18);
static_assert(offsetof(OfferEntry, response) == 20);
static_assert(offsetof(OfferEntry, preference) == 21);

// One round: when it was made and what it was made under; 40 bytes on disk.
struct RoundInfo {
  std::int64_t made = 0;  // seconds since 1970
  CriteriaRecord criteria{};
  std::int32_t applicants = 0;  // the register's records then
  // 1 when the register or the criteria had changed since the round before: offers and seats made
  // earlier, which stand, may then keep an applicant waiting behind someone lower in merit.
  std::int32_t changed_before = 0;
};
static_assert(sizeof(RoundInfo) == 40);
static_assert(offsetof(RoundInfo, criteria) == 8);
static_assert(offsetof(RoundInfo, applicants) == 32);

// The offers file: a 16-byte head ("ADMOFR01", the count of rounds, the count of entries), the
// rounds in order, then one entry for each applicant of the register, in register order.
inline constexpr char offers_magic[8] = {'A', 'D', 'M', 'O', 'F', 'R', '0', '1'};
inline constexpr std::size_t offers_head_size = 16;
// Round numbers are kept in 16 bits.
inline constexpr std::size_t max_rounds = 65535;

struct OffersState {
  std::vector<RoundInfo> rounds;
  std::vector<OfferEntry> entries;
  std::size_t current_round() const { return rounds.size(); }
};

// An applicant's second and third stream (codes 1 to 3, 0 for none), by roll: 12 bytes on disk.
// The file holds them in increasing roll, one record a roll.
struct ChoiceRecord {
  std::int32_t roll = 0;
  std::int32_t second = 0;
  std::int32_t third = 0;
};
static_assert(sizeof(ChoiceRecord) == 12);

// Each returns an empty string when all went well, else the line to show, without the program's
// name: "cannot read offers: Permission denied", "offers is damaged: ...". A missing file reads as
// no rounds or no choices.
std::string load_offers(OffersState& state);
std::string load_choices(std::vector<ChoiceRecord>& choices);
// Written whole: a new file, synced, then renamed over the old one.
FileError save_offers(const OffersState& state);
FileError save_choices(const std::vector<ChoiceRecord>& choices);

// The choices of roll; null when it has none.
const ChoiceRecord* choices_of(const std::vector<ChoiceRecord>& choices, std::int32_t roll);
// Sets the further choices of roll, keeping the table in order; second and third both 0 remove it.
void set_choices(std::vector<ChoiceRecord>& choices, const ChoiceRecord& record);

}  // namespace admission::offers
