// The merit order of the benchmark's tables, a million records each, checked against the former
// computation, and smaller ones of the same kinds against the exchange ranking itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record_gen.h"
#include "selection/merit_rank.h"
#include "support/exchange_ranking.h"
#include "support/merit_rank_reference.h"
#include "support/merit_rank_support.h"

namespace admission {
namespace {

using bench::Distribution;
using Order = std::vector<std::uint32_t>;

Order order_of(const std::vector<StudentRecord>& table) {
  const PositionBuffer order = merit_order(std::span<const StudentRecord>(table));
  return {order.data(), order.data() + order.size()};
}

class MeritOrderOfBenchmarkTables : public ::testing::TestWithParam<Distribution> {};

// Fifty thousand records are about as many as the quadratic ranking does in a second.
TEST_P(MeritOrderOfBenchmarkTables, FiftyThousandRecordsRankAsTheExchangeRankingRanksThem) {
  const std::vector<StudentRecord> table = bench::make_table(GetParam(), 50'000, 4242);
  EXPECT_EQ(order_of(table), exchange_ranking(percentages_of(table)));
}

TEST_P(MeritOrderOfBenchmarkTables, AMillionRecordsRankAsTheFormerComputationRanksThem) {
  const std::vector<StudentRecord> table = bench::make_table(GetParam(), 1'000'000, 20240601);
  EXPECT_EQ(order_of(table), reference::merit_order(percentages_of(table)));
}

std::string distribution_name(const ::testing::TestParamInfo<Distribution>& info) {
  switch (info.param) {
    case Distribution::Uniform: return "Uniform";
    case Distribution::Tied: return "Tied";
    case Distribution::Adversarial: return "Adversarial";
    case Distribution::Distinct: return "Distinct";
    case Distribution::Shuffled: return "Shuffled";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Distributions, MeritOrderOfBenchmarkTables,
                         ::testing::Values(Distribution::Uniform, Distribution::Tied,
                                           Distribution::Adversarial, Distribution::Distinct,
                                           Distribution::Shuffled),
                         distribution_name);

// Past 2^21 records the higher records are counted in their widest blocks too; members of the low
// classes lie far apart, with every record between them higher.
TEST(MeritOrder, ThreeMillionRecordsWithLowClassesFarApartRankAsTheFormerComputationRanksThem) {
  std::vector<std::int32_t> pct(3'000'000);
  for (std::size_t k = 0; k < pct.size(); ++k) {
    pct[k] = k % 7919 == 0 ? static_cast<std::int32_t>(k % 3) : 1000 + static_cast<std::int32_t>(k % 500'000);
  }
  EXPECT_EQ(merit_order(pct), reference::merit_order(pct));
}

}  // namespace
}  // namespace admission
