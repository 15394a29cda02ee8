// The bounded vertex search against the plain enumeration: random problems
// of cutbox-make-problem's kind (bounds in halves, ranges 2 to 300 wide, K
// mostly 1, A between 20 % and 80 % of the way across the balance) with the
// test objective and its terms, at M = 20, 32, 100, 1,000 and 10,000 on one
// thread; the enumeration where it runs; and the hard family, a planted
// subset sum, max of x^2 - x on [0, 1]^M under sum w(i) x(i) = W, whose
// vertices all tie.
//
// Up to 40 variables the search is faithful (the enumeration's answer); past
// them it proves its answer within the margin, as --exact does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "base/split_mix.h"
#include "func/objective_terms.h"
#include "func/point_objective.h"
#include "search/separable_search.h"
#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

SeparableProblem generated(int M, std::uint64_t seed) {
  SplitMix64 random(seed * 0x100000001b3ULL + static_cast<std::uint64_t>(M));
  static const single kCodes[] = {1, 2, -1, 0.5f};
  SeparableProblem p;
  p.M = static_cast<std::int16_t>(M);
  double low = 0, high = 0;
  for (int i = 1; i <= M; ++i) {
    const long width = std::max(2L, std::lround(4 * std::pow(150.0, random.unit())));
    const long lo = 2 * random.between(-50, 50);
    const double pick = random.unit();
    const single K = kCodes[pick < 0.7 ? 0 : pick < 0.8 ? 1 : pick < 0.9 ? 2 : 3];
    const single a = K * static_cast<single>(lo) / 2, b = K * static_cast<single>(lo + width) / 2;
    p.LO.push_back(std::min(a, b));
    p.HI.push_back(std::max(a, b));
    p.K.push_back(K);
    low += p.LO.back();
    high += p.HI.back();
  }
  p.TOTAL = static_cast<single>(std::round(2 * (low + (0.2 + 0.6 * random.unit()) * (high - low))) / 2);
  p.terms = linked_objective_terms();
  p.faithful = M <= kMaxExactVariables;
  return p;
}

VertexProblem vertex_problem_of(const SeparableProblem& s) {
  VertexProblem p;
  p.M = s.M;
  for (int i = 1; i <= s.M; ++i) {
    p.LO(i) = s.LO[static_cast<std::size_t>(i - 1)];
    p.HI(i) = s.HI[static_cast<std::size_t>(i - 1)];
    p.K(i) = s.K[static_cast<std::size_t>(i - 1)];
  }
  p.TOTAL = s.TOTAL;
  return p;
}

void report(benchmark::State& state, const SeparableResult& r) {
  state.counters["nodes"] = static_cast<double>(r.nodes);
  state.counters["vertices"] = static_cast<double>(r.vertices);
  state.counters["gap"] = static_cast<double>(r.gap);
  state.counters["margin"] = static_cast<double>(r.margin);
  state.counters["complete"] = r.outcome == SeparableOutcome::kComplete ? 1 : 0;
}

// Arguments: M, seed.
void BM_BoundedSearch(benchmark::State& state) {
  const SeparableProblem p = generated(static_cast<int>(state.range(0)), static_cast<std::uint64_t>(state.range(1)));
  SeparableResult r;
  for (auto _ : state) {
    r = bounded_vertex_search(p, 1);
    benchmark::DoNotOptimize(r);
  }
  report(state, r);
}
BENCHMARK(BM_BoundedSearch)->ArgsProduct({{20, 32, 100, 1000, 10000}, {1, 2, 3}})->Unit(benchmark::kMillisecond);

// Arguments: M, seed; all cores.
void BM_PlainEnumeration(benchmark::State& state) {
  const VertexProblem p =
      vertex_problem_of(generated(static_cast<int>(state.range(0)), static_cast<std::uint64_t>(state.range(1))));
  BestVertex best;
  for (auto _ : state) {
    best = enumerate_vertices(p, static_cast<unsigned>(state.range(2)));
    benchmark::DoNotOptimize(best);
  }
  state.counters["vertices"] = static_cast<double>(best.vertices);
}
BENCHMARK(BM_PlainEnumeration)->ArgsProduct({{20}, {1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

single subset_term(int, int, single x, void*) { return to_single(wide(x) * wide(x) - wide(x)); }
single subset_sum(std::span<const single> x) {
  single sum = 0;
  for (const single v : x) sum = to_single(wide(sum) + wide(subset_term(0, 0, v, nullptr)));
  return sum;
}

// The planted subset sum: weights 1..1000, W the weight of a random half.
// Argument: M.  Stopped after 10 s: the gap it has closed by then.
void BM_SubsetSum(benchmark::State& state) {
  const int M = static_cast<int>(state.range(0));
  SplitMix64 random(20270102);
  SeparableProblem p;
  p.M = static_cast<std::int16_t>(M);
  double W = 0;
  for (int i = 1; i <= M; ++i) {
    const auto w = static_cast<single>(random.between(1, 1000));
    p.LO.push_back(0);
    p.HI.push_back(w);  // y = w x on [0, 1]
    p.K.push_back(w);
    if (random.unit() < 0.5) W += w;
  }
  p.TOTAL = static_cast<single>(W);
  p.terms.function = subset_term;
  p.objective.function = [](ArgSupplier& args, void*) { return call_on_point(args, subset_sum, "subset_sum"); };
  p.faithful = M <= kMaxExactVariables;
  SeparableResult r;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread timer([&] {
      for (int t = 0; t < 1000 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stop = true;
    });
    r = bounded_vertex_search(p, 1, &stop);
    stop = true;
    timer.join();
  }
  report(state, r);
  state.counters["value"] = r.value;
}
BENCHMARK(BM_SubsetSum)->Arg(20)->Arg(32)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace cutbox

BENCHMARK_MAIN();
