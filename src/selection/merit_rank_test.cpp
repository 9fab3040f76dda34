// Checks the fast merit order against the exchange ranking it must reproduce, tie for tie.

#include "selection/merit_rank.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/exchange_ranking.h"
#include "support/merit_rank_reference.h"
#include "support/merit_rank_support.h"

namespace admission {
namespace {

using detail::QueueMethod;
using Order = std::vector<std::uint32_t>;

// Both ends of int32 serve as percentages and as marks below, because an order found by negating
// or subtracting values would overflow there: -kMin does not fit in int32.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Tests loop over this list, so a queue method added to the enum is exercised only once it is
// listed here, and it needs a name in method_name for the failure messages.
constexpr std::array kMethods = {QueueMethod::Automatic, QueueMethod::Replay, QueueMethod::Slots};

std::string method_name(QueueMethod m) {
  switch (m) {
    case QueueMethod::Automatic: return "automatic";
    case QueueMethod::Replay: return "replay";
    case QueueMethod::Slots: return "slots";
  }
  return "?";
}

// Runs the internal entry point once per queue method and then the public one, which takes no
// method. EXPECT rather than ASSERT lets one run show which methods disagree.
void expect_every_method_gives(const std::vector<std::int32_t>& pct, const Order& expected) {
  for (const QueueMethod m : kMethods) {
    EXPECT_EQ(detail::merit_order(pct, m), expected) << "method " << method_name(m);
  }
  EXPECT_EQ(merit_order(pct), expected);
}

// One table with its hand-made order: expected[k] is the file position of the record at rank k,
// not the rank of record k.
struct WorkedCase {
  const char* name;
  std::vector<std::int32_t> percentages;
  Order expected;  // file positions in merit order, worked out by hand
};

TEST(MeritOrder, WorkedCasesMatchHandRankingAndExchangeRanking) {
  const std::vector<WorkedCase> cases = {
      {"empty", {}, {}},
      {"one record", {42}, {0}},
      {"P60 Q60 R70 gives R Q P", {60, 60, 70}, {2, 1, 0}},
      {"C60 A50 D60 B70 gives B D C A", {60, 50, 60, 70}, {3, 2, 0, 1}},
      {"all equal keeps file order", {55, 55, 55, 55, 55}, {0, 1, 2, 3, 4}},
      {"strictly descending keeps file order", {90, 80, 70, 60}, {0, 1, 2, 3}},
      {"non-increasing with ties keeps file order", {90, 90, 70, 70, 70, 10}, {0, 1, 2, 3, 4, 5}},
      {"strictly ascending reverses", {10, 20, 30, 40}, {3, 2, 1, 0}},
      {"extremes and sign", {kMin, -1, kMax, 0, kMin, kMax}, {2, 5, 3, 1, 4, 0}},
      // The 60s: append 0, append 1 -> [0 1]; the 70 rotates -> [1 0]; append 3 -> [1 0 3];
      // the 80 rotates -> [0 3 1].
      {"queue rotates once per later higher record", {60, 60, 70, 60, 80}, {4, 2, 0, 3, 1}},
  };
  // Tied records form a queue whose front goes to the back at each later higher record. In C60 A50
  // D60 B70 the 60s become [0 2], the 70 turns them to [2 0], and the order is 3, 2, 0, 1.
  for (const WorkedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Checking the exchange ranking against the hand order too shows whether a failure lies in the
    // fast code or in the expected order itself.
    EXPECT_EQ(exchange_ranking(c.percentages), c.expected);
    expect_every_method_gives(c.percentages, c.expected);
  }
}

// Every table of length up to 8 over three percentages, where the ties are densest.
TEST(MeritOrder, AgreesWithExchangeRankingOnAllSmallTablesOfThreeValues) {
  constexpr std::array<std::int32_t, 3> values = {40, 60, 75};
  for (std::size_t n = 0; n <= 8; ++n) {
    // Becomes 3^n, the number of tables of length n: 6561 for n = 8, and 1 for n = 0, so the empty
    // table is tried as well.
    std::size_t combos = 1;
    for (std::size_t i = 0; i < n; ++i) combos *= values.size();
    for (std::size_t code = 0; code < combos; ++code) {
      std::vector<std::int32_t> pct(n);
      // The digits of code in base 3, lowest first, pick the values, so each code below 3^n gives
      // a different table. With n = 3, code 5 has digits 2, 1, 0 and gives 75, 60, 40.
      for (std::size_t i = 0, rest = code; i < n; ++i, rest /= values.size())
        pct[i] = values[rest % values.size()];
      const Order expected = exchange_ranking(pct);
      for (const QueueMethod m : kMethods) {
        // Stops at the first mismatch, as thousands of tables could fail together; n and code are
        // enough to rebuild the table.
        ASSERT_EQ(detail::merit_order(pct, m), expected)
            << "n=" << n << " code=" << code << " " << method_name(m);
      }
    }
  }
}

// The kinds of table make_percentages can build. A new one needs a case there and in shape_name,
// and takes part only when a test's shapes array lists it.
enum class Shape {
  TwoValues,
  ThreeValues,
  SmallRange,
  ManyDistinct,
  Extremes,
  Negative,
  Interleaved,
  Sparse
};

const char* shape_name(Shape s) {
  switch (s) {
    case Shape::TwoValues: return "two values";
    case Shape::ThreeValues: return "three values";
    case Shape::SmallRange: return "0..10";
    case Shape::ManyDistinct: return "full int32 range";
    case Shape::Extremes: return "INT32_MIN/MAX mix";
    case Shape::Negative: return "negative range";
    case Shape::Interleaved: return "k % 37 interleave";
    case Shape::Sparse: return "rising distinct, a few low classes far apart";
  }
  return "?";
}

// Builds n percentages of the given shape. Interleaved ignores the seed. The standard leaves the
// distribution's algorithm to the library, so tables may differ between platforms; the tests
// therefore compute the expected order from the table itself.
std::vector<std::int32_t> make_percentages(Shape shape, std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto in = [&](std::int32_t lo, std::int32_t hi) {
    return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
  };
  // Values next to both limits and on either side of zero, where a slip in sign or offset handling
  // would change the order.
  constexpr std::array<std::int32_t, 6> extremes = {kMin, kMin + 1, -1, 0, kMax - 1, kMax};
  std::vector<std::int32_t> pct(n);
  for (std::size_t k = 0; k < n; ++k) {
    switch (shape) {
      // About one record in four is 90, so the large class of 35s is turned many times by higher
      // records scattered among its members.
      case Shape::TwoValues: pct[k] = in(0, 3) == 0 ? 90 : 35; break;
      case Shape::ThreeValues: pct[k] = 50 + 10 * in(0, 2); break;
      case Shape::SmallRange: pct[k] = in(0, 10); break;
      case Shape::ManyDistinct: pct[k] = in(kMin, kMax); break;
      // The bounds 0 and 5 are the first and last index of extremes and must change with its
      // length.
      case Shape::Extremes: pct[k] = extremes[static_cast<std::size_t>(in(0, 5))]; break;
      case Shape::Negative: pct[k] = in(-40, -1); break;
      // Between two neighbouring members of class v lie 36 - v higher records: 36 for v = 0, none
      // for v = 36.
      case Shape::Interleaved: pct[k] = static_cast<std::int32_t>(k % 37); break;
      // Members of the low classes lie thousands of records apart, every record between them higher.
      case Shape::Sparse: pct[k] = k % 4999 == 0 ? 10 * in(0, 2) : 100 + static_cast<std::int32_t>(k); break;
    }
  }
  return pct;
}

struct RandomCase {
  Shape shape;
  std::size_t size;
  std::uint32_t seed;
};

TEST(MeritOrder, AgreesWithExchangeRankingOnRandomTables) {
  constexpr std::array shapes = {Shape::TwoValues,    Shape::ThreeValues, Shape::SmallRange,
                                 Shape::ManyDistinct, Shape::Extremes,    Shape::Negative,
                                 Shape::Interleaved,  Shape::Sparse};
  constexpr std::array<std::size_t, 12> sizes = {0, 1, 2, 3, 5, 9, 17, 64, 257, 1000, 2048, 3001};
  constexpr std::array<std::uint32_t, 3> seeds = {7, 1234, 99991};
  std::vector<RandomCase> cases;
  for (const Shape shape : shapes) {
    for (const std::size_t size : sizes) {
      for (const std::uint32_t seed : seeds) {
        // The case is added before the size check, so large sizes still run with the first seed,
        // 7. That makes 9 * 3 + 3 = 30 cases per shape.
        cases.push_back({shape, size, seed});
        if (size >= 1000) break;  // one seed for the large tables keeps the oracle quick
      }
    }
  }
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(std::string(shape_name(c.shape)) + " n=" + std::to_string(c.size) +
                 " seed=" + std::to_string(c.seed));
    const std::vector<std::int32_t> pct = make_percentages(c.shape, c.size, c.seed);
    expect_every_method_gives(pct, exchange_ranking(pct));
  }
}

// Too large for the quadratic ranking, but big classes take deeper slot trees, many more window
// moves in the replay and higher records counted across long gaps. The two methods have nothing in
// common past the turn counts, and the former computation shares no code with either.
TEST(MeritOrder, ReplaySlotPlacementAndTheFormerComputationAgreeOnLargeTables) {
  constexpr std::array shapes = {Shape::TwoValues, Shape::ThreeValues, Shape::SmallRange, Shape::Interleaved,
                                 Shape::Sparse};
  for (const Shape shape : shapes) {
    SCOPED_TRACE(shape_name(shape));
    // At this size Sparse has 21 low records, at multiples of 4999 up to 99,980; the random tables
    // above, of at most 3001 records, have just the one at position 0.
    const std::vector<std::int32_t> pct = make_percentages(shape, 100'000, 31337);
    const Order former = reference::merit_order(pct);
    EXPECT_EQ(detail::merit_order(pct, QueueMethod::Replay), former);
    EXPECT_EQ(detail::merit_order(pct, QueueMethod::Slots), former);
    EXPECT_EQ(merit_order(pct), former);
  }
}

// Builds a record whose roll tells it apart from others with equal marks. Fields not set here stay
// zero.
StudentRecord student(std::int32_t roll, std::array<std::int32_t, 5> marks) {
  StudentRecord r{};
  const std::string name = "Student" + std::to_string(roll);
  // Copies at most one byte less than the array holds, so the zero from the initialisation still
  // ends the name.
  std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
  r.roll = roll;
  r.eng = marks[0];
  r.math = marks[1];
  r.science = marks[2];
  r.sst = marks[3];
  r.language = marks[4];
  r.preference = roll % 3;
  r.stream = 1;
  return r;
}

TEST(RankByMerit, MovesWholeRecordsIntoExchangeRankingOrder) {
  std::mt19937 rng(2024);
  // Five marks of 30 to 40 add up to 150 to 200, only 51 possible sums for 1500 records.
  std::uniform_int_distribution<std::int32_t> mark(30, 40);  // few distinct percentages, many ties
  std::vector<StudentRecord> table;
  for (std::int32_t roll = 1; roll <= 1500; ++roll) {
    table.push_back(student(roll, {mark(rng), mark(rng), mark(rng), mark(rng), mark(rng)}));
  }
  const Order expected = exchange_ranking(percentages_of(table));

  // Ranking reorders the vector in place, so it works on a copy; the untouched table is needed to
  // look up the expected records.
  std::vector<StudentRecord> ranked = table;
  rank_by_merit(ranked);
  // The loop indexes expected by rank, so a wrong size must end the test before it.
  ASSERT_EQ(ranked.size(), table.size());
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    // Comparing whole records catches tied ones in the wrong order, since their rolls differ, and
    // fields that did not move with their record.
    ASSERT_EQ(std::memcmp(&ranked[k], &table[expected[k]], sizeof(StudentRecord)), 0) << "rank " << k;
  }
}

// A table of records is ranked by the percentages its marks give, whether they are few and counted
// or spread over all of int32 and sorted (marks of any size, negative ones included).
TEST(MeritOrder, TableOfRecordsRanksByTheMarksPercentages) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<std::int32_t> narrow(40, 60);
  std::uniform_int_distribution<std::int32_t> wide(kMin, kMax);
  for (const bool spread : {false, true}) {
    SCOPED_TRACE(spread ? "marks over all of int32" : "marks 40..60");
    std::vector<StudentRecord> table;
    for (std::int32_t roll = 1; roll <= 2500; ++roll) {
      // Braced initialisers are evaluated left to right, so the five draws fill the marks in a
      // fixed order.
      auto draw = [&] { return spread ? wide(rng) : narrow(rng); };
      table.push_back(student(roll, {draw(), draw(), draw(), draw(), draw()}));
    }
    const PositionBuffer order = merit_order(std::span<const StudentRecord>(table));
    EXPECT_EQ(Order(order.data(), order.data() + order.size()), exchange_ranking(percentages_of(table)));
  }
  // An empty span must give an empty order.
  EXPECT_EQ(merit_order(std::span<const StudentRecord>()).size(), 0u);
}

// order[k] names the record that moves to rank k. Read the other way, as the rank record k goes
// to, the same list would give b, d, a, c, so the test tells the two apart. The moves form one
// cycle through all four places.
TEST(ApplyMeritOrder, PlacesRecordAtEachListedPosition) {
  std::vector<std::string> table = {"a", "b", "c", "d"};
  const Order order = {2, 0, 3, 1};
  apply_merit_order(table, order);
  EXPECT_EQ(table, (std::vector<std::string>{"c", "a", "d", "b"}));
}

}  // namespace
}  // namespace admission
