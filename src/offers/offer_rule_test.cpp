// The rule of admission-offers as properties over random folders and random answers: the first
// round is serial dictatorship in the written merit order, every later round keeps the self-check
// at zero and only moves applicants up, and a withdrawal gives back exactly the state before.
#include "offers/offer_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace admission::offers {
namespace {

// Random folders become marked applicants by the steps a real round needs: merit keys, their sort,
// then the marks. The tests drive rounds, answers and withdrawals over them and compare the result
// with an allotment worked out separately from the records, with saved copies of the entries, or
// with the self-check's counts. The marks are shared state: a round and the self-check read them
// in place of the entries, so entries changed outside make_round must be marked again first. Fixed
// seeds make a failing folder repeatable.
struct Folder {
  std::vector<StudentRecord> records;
  // Second and third choices as stream codes, 0 for none, at the same index as the applicant in
  // records.
  std::vector<std::array<std::int32_t, 2>> further;
  CriteriaRecord criteria{};
};

// Each draw advances the caller's generator, so adding or reordering draws changes this folder and
// the ones after it.
Folder random_folder(std::mt19937& random) {
  Folder folder;
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int count = pick(0, 60);
  // Few distinct marks, so that percentages and totals tie often.
  for (int k = 0; k < count; ++k) {
    StudentRecord record{};
    record.roll = 100 + k;
    // Marks are 40 to 91 with a last digit of 0 or 1, so totals can differ under one percentage:
    // 250 and 254 both give 50.
    for (std::int32_t* mark : {&record.eng, &record.math, &record.science, &record.sst, &record.language}) {
      *mark = 40 + 10 * pick(0, 5) + pick(0, 1);
    }
    record.preference = pick(0, 9) == 0 ? 0 : pick(1, 3);
    folder.records.push_back(record);
    // Repeats and zeros are wanted here: preference 2 with {2, 3} must rank as 2 then 3, the
    // repeat dropped.
    folder.further.push_back({pick(0, 3), pick(0, 3)});
  }
  for (const Stream& stream : streams) {
    folder.criteria.*stream.required_marks = pick(40, 80);
    // Zero and -1 seats are drawn too, and such a stream must end with no offers.
    folder.criteria.*stream.seats = pick(-1, 8);
  }
  return folder;
}

Applicants applicants_of(const Folder& folder) {
  Applicants applicants;
  for (std::size_t p = 0; p < folder.records.size(); ++p) {
    const StudentRecord& record = folder.records[p];
    OfferEntry entry;
    entry.roll = record.roll;
    entry.total = total_of(record);
    applicants.entries.push_back(entry);
    applicants.choices.push_back(rank_choices(record.preference, folder.further[p][0], folder.further[p][1]));
    applicants.order.push_back(merit_key(entry.total, p));
  }
  // Sorting has to come before marking, which overwrites the merit bits above each position;
  // sorted afterwards, the words would no longer give the merit order.
  sort_merit_keys(applicants.order);
  mark_standing(applicants, folder.criteria);
  return applicants;
}

// Serial dictatorship written out plainly: the merit order by a stable sort of the records, then
// each in turn takes the highest ranked stream that the percentage reaches and that has a seat.
std::vector<int> serial_dictatorship(const Folder& folder, const Applicants& applicants) {
  std::vector<std::size_t> order(folder.records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stability supplies the last tie-break: positions start ascending, so equal totals stay in
  // register order.
  std::stable_sort(order.begin(), order.end(), [&folder](std::size_t a, std::size_t b) {
    const StudentRecord& x = folder.records[a];
    const StudentRecord& y = folder.records[b];
    if (percentage(x) != percentage(y)) return percentage(x) > percentage(y);
    return total_of(x) > total_of(y);
  });
  std::vector<int> taken(folder.records.size(), -1);
  std::array<std::int32_t, stream_count> left{};
  for (std::size_t s = 0; s < stream_count; ++s) left[s] = folder.criteria.*streams[s].seats;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t p = order[k];
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(applicants.ranked(k), p) << "merit place " << k;
    for (std::size_t c = 0; c < 3; ++c) {
      const Stream* stream = stream_of(choice_at(applicants.choices[p], c));
      // Choices are packed without gaps, so the first empty one ends the list.
      if (stream == nullptr) break;
      const auto s = index_of(*stream);
      if (left[s] > 0 && percentage(folder.records[p]) >= folder.criteria.*stream->required_marks) {
        --left[s];
        taken[p] = static_cast<int>(s);
        break;
      }
    }
  }
  return taken;
}

TEST(OfferRule, FirstRoundIsSerialDictatorshipInTheMeritOrder) {
  std::mt19937 random(20261225);
  for (int folder_number = 0; folder_number < 300; ++folder_number) {
    const Folder folder = random_folder(random);
    Applicants applicants = applicants_of(folder);
    const std::vector<int> expected = serial_dictatorship(folder, applicants);
    make_round(applicants, folder.criteria, 1);
    for (std::size_t p = 0; p < folder.records.size(); ++p) {
      ASSERT_EQ(held_stream(applicants.entries[p]), expected[p])
          << "folder " << folder_number << ", applicant " << p;
    }
    // No new marking is needed here, because make_round updates the held stream in each word as it
    // makes an offer.
    ASSERT_TRUE(self_check(applicants, folder.criteria).clean()) << "folder " << folder_number;
  }
}

// The place of what is held among the choices: lower is better; 4 for nothing held.
std::size_t held_rank(const Applicants& applicants, std::size_t p) {
  // Nothing held gives 4 because rank_of already uses 3 for a stream that is not among the
  // choices.
  const int held = held_stream(applicants.entries[p]);
  if (held < 0) return 4;
  return rank_of(applicants.choices[p], code(streams[static_cast<std::size_t>(held)].code));
}

// Action 0 withdraws, 1 and 2 make a round, 3 accepts, 4 declines and 5 expires; while no round
// stands, whatever is drawn makes one.
TEST(OfferRule, RoundsOnlyMoveUpAndKeepTheSelfCheckAtZero) {
  std::mt19937 random(7);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int folder_number = 0; folder_number < 300; ++folder_number) {
    const Folder folder = random_folder(random);
    Applicants applicants = applicants_of(folder);
    std::vector<std::vector<OfferEntry>> before_round;  // the entries before each round stands
    std::uint16_t round = 0;
    for (int step = 0; step < 14; ++step) {
      const int action = pick(0, 5);
      if (action == 0 && round > 0) {  // withdraw gives back the state before the round
        // Answers are recorded under the round current when given, so this also undoes an answer
        // to an older offer: offered in round 1, accepted in round 2, it is open again once round
        // 2 is withdrawn.
        withdraw_round(applicants.entries, round);
        mark_standing(applicants, folder.criteria);
        --round;
        // (memcmp must never be given the null data() of an empty vector, even for no bytes.)
        ASSERT_TRUE(applicants.entries.empty() ||
                    std::memcmp(applicants.entries.data(), before_round.back().data(),
                                applicants.entries.size() * sizeof(OfferEntry)) == 0)
            << "folder " << folder_number << " step " << step;
        before_round.pop_back();
        continue;
      }
      if (action <= 2 || round == 0) {
        before_round.push_back(applicants.entries);
        const std::vector<OfferEntry> was = applicants.entries;
        // Rounds count from 1, since 0 in offered_round means no offer.
        make_round(applicants, folder.criteria, ++round);
        for (std::size_t p = 0; p < applicants.size(); ++p) {
          const OfferEntry& now = applicants.entries[p];
          if (holds_place(was[p])) {
            ASSERT_TRUE(holds_place(now)) << "an offer or seat was taken back";
            // Someone holding the second choice (rank 1) may end at rank 1 or 0, never at 2.
            ASSERT_LE(held_rank(applicants, p),
                      rank_of(applicants.choices[p],
                              code(streams[static_cast<std::size_t>(held_stream(was[p]))].code)));
          }
          if (response_of(was[p]) == Response::Accepted) {
            ASSERT_EQ(held_stream(now), held_stream(was[p]));
          }
          if (response_of(was[p]) == Response::Declined || response_of(was[p]) == Response::Expired) {
            ASSERT_EQ(0, std::memcmp(&now, &was[p], sizeof now)) << "a declined applicant was offered again";
          }
        }
        // Checked on the entries as they stand, not on what the round kept of them.
        mark_standing(applicants, folder.criteria);
        const SelfCheck check = self_check(applicants, folder.criteria);
        ASSERT_EQ(check.passed_over, 0U) << "folder " << folder_number << " round " << round;
        ASSERT_EQ(check.over_seats, 0U) << "folder " << folder_number << " round " << round;
        continue;
      }
      // Answers: some open offers accepted, some declined, or all left open expired.
      for (OfferEntry& entry : applicants.entries) {
        // respond changes nothing where no offer is open, so it can be called on every entry and
        // its result ignored.
        if (action == 5) {
          respond(entry, Response::Expired, round);
        } else if (pick(0, 2) == 0) {
          respond(entry, action == 3 ? Response::Accepted : Response::Declined, round);
        }
      }
      // Without this the next round would still count declined and expired offers as held seats
      // and keep those applicants waiting.
      mark_standing(applicants, folder.criteria);
    }
  }
}

TEST(OfferRule, SelfCheckCountsAnApplicantPassedOverAndAStreamOverItsSeats) {
  Folder folder;
  for (const std::int32_t mark : {90, 50}) {
    StudentRecord record{};
    record.eng = record.math = record.science = record.sst = record.language = mark;
    record.preference = 1;
    folder.records.push_back(record);
    folder.further.push_back({0, 0});
  }
  folder.criteria.sc_seats = 1;
  Applicants applicants = applicants_of(folder);
  // The first applicant, at merit place 0, waits while the lowest holder is at place 1: one passed
  // over, and one holder for one seat.
  applicants.entries[1].offered_round[0] = 1;  // the lower one holds the only seat
  mark_standing(applicants, folder.criteria);
  EXPECT_EQ(self_check(applicants, folder.criteria).passed_over, 1U);
  EXPECT_EQ(self_check(applicants, folder.criteria).over_seats, 0U);
  // Now both hold the stream, so nobody waits for it, but two holders exceed its one seat.
  applicants.entries[0].offered_round[0] = 1;
  mark_standing(applicants, folder.criteria);
  EXPECT_EQ(self_check(applicants, folder.criteria).passed_over, 0U);
  EXPECT_EQ(self_check(applicants, folder.criteria).over_seats, 1U);
}

TEST(OfferRule, MeritKeysSortAsTotalThenRegisterOrder) {
  std::mt19937_64 random(3);
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}, std::size_t{70000}}) {
    std::vector<std::int64_t> totals(count);
    for (std::int64_t& total : totals) {
      // Totals from -5 to 5 cross zero, where division truncates: -4 to 4 all give percentage 0,
      // leaving the total to decide.
      total = static_cast<std::int64_t>(random() % 11) - 5;
      // About a quarter are spread over the whole range five 32-bit marks can reach, so the high
      // bits of the keys get sorted too.
      if (random() % 4 == 0)
        total = static_cast<std::int64_t>(random() % (std::uint64_t{10} << 31)) - (std::int64_t{5} << 31);
    }
    std::vector<std::uint64_t> keys;
    for (std::size_t p = 0; p < count; ++p) keys.push_back(merit_key(totals[p], p));
    sort_merit_keys(keys);
    std::vector<std::size_t> expected(count);
    std::iota(expected.begin(), expected.end(), std::size_t{0});
    std::stable_sort(expected.begin(), expected.end(), [&totals](std::size_t a, std::size_t b) {
      return percentage_of_total(totals[a]) != percentage_of_total(totals[b])
                 ? percentage_of_total(totals[a]) > percentage_of_total(totals[b])
                 : totals[a] > totals[b];
    });
    // Positions are compared rather than totals, so a wrong order among equal totals also fails.
    for (std::size_t k = 0; k < count; ++k)
      ASSERT_EQ(position_of_key(keys[k]), expected[k]) << count << " at " << k;
  }
}

}  // namespace
}  // namespace admission::offers
