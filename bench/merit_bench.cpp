// Times the merit ranking of a million-record table against std::stable_sort of the same table,
// for each percentage distribution, in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include "record_gen.h"
#include "selection/merit_rank.h"
#include "support/merit_rank_support.h"

namespace {

using admission::bench::Distribution;
using admission::bench::StudentRecord;

constexpr std::size_t kRecords = 1'000'000;

const std::vector<StudentRecord>& table_for(Distribution d) {
  static std::map<Distribution, std::vector<StudentRecord>> tables;
  auto [it, fresh] = tables.try_emplace(d);
  if (fresh)
    it->second = admission::bench::make_table(d, kRecords, 20240601u + static_cast<std::uint64_t>(d));
  return it->second;
}

// Each iteration starts from a fresh copy in file order; the copy itself is not timed.
template <class Rank>
void time_ranking(benchmark::State& state, Rank rank) {
  const auto& table = table_for(static_cast<Distribution>(state.range(0)));
  std::vector<StudentRecord> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = table;
    state.ResumeTiming();
    rank(work);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}

void BM_MeritRank(benchmark::State& state) {
  time_ranking(state, [](std::vector<StudentRecord>& t) { admission::rank_by_merit(t); });
}

void BM_StableSort(benchmark::State& state) {
  time_ranking(state, [](std::vector<StudentRecord>& t) {
    std::stable_sort(t.begin(), t.end(), [](const StudentRecord& a, const StudentRecord& b) {
      return admission::percentage(a) > admission::percentage(b);
    });
  });
}

// The order alone, from percentages already extracted.
void BM_MeritOrderOnly(benchmark::State& state) {
  const auto& table = table_for(static_cast<Distribution>(state.range(0)));
  std::vector<std::int32_t> pct;
  for (const StudentRecord& r : table) pct.push_back(admission::percentage(r));
  for (auto _ : state) benchmark::DoNotOptimize(admission::merit_order(pct));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pct.size()));
}

void distributions(benchmark::internal::Benchmark* b) {
  b->ArgName("dist");  // 0 uniform, 1 tied, 2 adversarial, 3 distinct, 4 shuffled
  for (const Distribution d : {Distribution::Uniform, Distribution::Tied, Distribution::Adversarial,
                               Distribution::Distinct, Distribution::Shuffled}) {
    b->Arg(static_cast<int>(d));
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_MeritRank)->Apply(distributions);
BENCHMARK(BM_StableSort)->Apply(distributions);
BENCHMARK(BM_MeritOrderOnly)->Apply(distributions);

}  // namespace

BENCHMARK_MAIN();
