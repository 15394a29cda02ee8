// The exact vertex enumeration: the answer, its tie rule, its independence
// of the number of threads, and faults in its threads.
#include "search/vertex_enumeration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/messages.h"

namespace cutbox {
namespace {

VertexProblem problem(std::initializer_list<single> lo, std::initializer_list<single> hi, single total) {
  VertexProblem p;
  int i = 1;
  for (single v : lo) p.LO(i++) = v;
  i = 1;
  for (single v : hi) p.HI(i++) = v;
  p.M = static_cast<std::int16_t>(lo.size());
  for (i = 1; i <= p.M; ++i) p.K(i) = 1;
  p.TOTAL = total;
  return p;
}

TEST(EnumerateVertices, FindsTheBestVertexOfTheWorkedExample) {
  // x in [0,10] x [0,10] x [-5,5], x1 + 2 x2 - x3 = 10, scaled by K = (1, 2, -1).
  VertexProblem p = problem({0, 0, -5}, {10, 20, 5}, 10);
  p.K(2) = 2;
  p.K(3) = -1;
  const BestVertex best = enumerate_vertices(p, 1);
  ASSERT_TRUE(best.found);
  EXPECT_EQ(best.value, 90.71336364746094f);
  EXPECT_EQ(best.point(1), 10);
  EXPECT_EQ(best.point(2), 5);
  EXPECT_EQ(best.point(3), -5);
  EXPECT_EQ(best.candidates, 12u);
}

TEST(EnumerateVertices, TiesKeepTheFirstVertexInEnumerationOrder) {
  // (1, 0) is found as candidate 0 (closing coordinate 1) and again as
  // candidate 3 (closing coordinate 2); the first one stands.
  const BestVertex best = enumerate_vertices(problem({0, 0}, {1, 1}, 1), 1);
  ASSERT_TRUE(best.found);
  EXPECT_EQ(best.value, 2.5f);
  EXPECT_EQ(best.index, 0u);
  EXPECT_EQ(best.basis, 1);
  EXPECT_EQ(best.vertices, 4u);
}

TEST(EnumerateVertices, ReportsAnEmptyPolytope) {
  const BestVertex best = enumerate_vertices(problem({0, 0}, {1, 1}, 3), 2);
  EXPECT_FALSE(best.found);
  EXPECT_EQ(best.vertices, 0u);
  EXPECT_EQ(best.candidates, 4u);
}

TEST(EnumerateVertices, OneVariableIsItsOwnClosingCoordinate) {
  const BestVertex best = enumerate_vertices(problem({-2}, {4}, 3), 1);
  ASSERT_TRUE(best.found);
  EXPECT_EQ(best.point(1), 3);
  EXPECT_EQ(best.value, 12.0f);  // x + x^2
}

TEST(EnumerateVertices, AnswerDoesNotDependOnTheNumberOfThreads) {
  std::mt19937 random(20261222);
  std::uniform_real_distribution<single> low(-10, 0), width(0.5f, 20);
  for (int M : {5, 11, 15}) {
    SCOPED_TRACE(M);
    VertexProblem p;
    p.M = static_cast<std::int16_t>(M);
    double middle = 0;
    for (int i = 1; i <= M; ++i) {
      p.LO(i) = low(random);
      p.HI(i) = p.LO(i) + width(random);
      p.K(i) = 1;
      middle += (p.LO(i) + p.HI(i)) / 2;
    }
    p.TOTAL = static_cast<single>(middle);
    const BestVertex one = enumerate_vertices(p, 1);
    for (unsigned threads : {2u, 3u, 8u}) {
      const BestVertex many = enumerate_vertices(p, threads);
      EXPECT_EQ(many.value, one.value);
      EXPECT_EQ(many.index, one.index);
      EXPECT_EQ(many.point, one.point);
      EXPECT_EQ(many.vertices, one.vertices);
    }
  }
}

// The enumeration as its numbering defines it: every candidate summed from
// TOTAL on its own, in index order, none passed over.
BestVertex every_candidate(const VertexProblem& p) {
  BestVertex best;
  ObjectiveLink link;
  link.user = p.objective;
  const std::uint64_t patterns = std::uint64_t{1} << (p.M - 1);
  for (std::uint64_t index = 0; index < candidate_count(p.M); ++index) {
    ++best.candidates;
    const int b = static_cast<int>(index / patterns) + 1;
    std::uint64_t pattern = index % patterns;
    SingleVector Y;
    double rest = p.TOTAL;
    for (int i = 1; i <= p.M; ++i) {
      if (i == b) continue;
      Y(i) = (pattern & 1) ? p.HI(i) : p.LO(i);
      pattern >>= 1;
      rest = to_double(wide(rest) - wide(Y(i)));
    }
    Y(b) = to_single(wide(rest));
    if (Y(b) < p.LO(b) || Y(b) > p.HI(b)) continue;
    ++best.vertices;
    const single value = FUNC_AT(p.M, p.K, link, Y);
    if (!best.found || value > best.value) {
      best.found = true;
      best.value = value;
      best.point = Y;
      best.basis = static_cast<std::int16_t>(b);
      best.index = index;
    }
  }
  return best;
}

// Every vertex has the same value: the first one in the numbering wins.
single constant_objective(ArgSupplier& args, void*) {
  const int n = to_int16(wide(args.NEXT_ARG()));
  for (int i = 1; i <= n; ++i) args.NEXT_ARG();
  return 1;
}

struct Case {
  std::string what;
  VertexProblem problem;
};

// Random boxes and tied ones of 1 to 13 variables, and sums within rounding
// of the closing coordinate's bounds.
std::vector<Case> walk_cases() {
  std::vector<Case> cases;
  std::mt19937 random(20261224);
  std::uniform_real_distribution<single> low(-10, 0), width(0.5f, 20), share(0.05f, 0.95f);
  for (int M = 1; M <= 13; ++M) {
    // Random boxes, the balance anywhere between their extremes: most
    // subtrees end at the bounds of their closing coordinate.
    VertexProblem p;
    p.M = static_cast<std::int16_t>(M);
    double least = 0, most = 0;
    for (int i = 1; i <= M; ++i) {
      p.LO(i) = low(random);
      p.HI(i) = p.LO(i) + width(random);
      p.K(i) = i % 3 == 0 ? -1.0f : 1.0f;
      least += p.LO(i);
      most += p.HI(i);
    }
    p.TOTAL = static_cast<single>(least + share(random) * (most - least));
    cases.push_back({"random M = " + std::to_string(M), p});
    // Whole-number bounds and balance: the closing coordinate often lands
    // exactly on a bound, and every vertex ties with the constant objective.
    VertexProblem tied = p;
    for (int i = 1; i <= M; ++i) {
      tied.LO(i) = 0;
      tied.HI(i) = static_cast<single>(1 + i % 2);
    }
    tied.TOTAL = static_cast<single>(M / 2 + 1);  // NOLINT(bugprone-integer-division): a whole half is meant
    tied.objective.function = constant_objective;
    cases.push_back({"ties M = " + std::to_string(M), tied});
  }
  {
    // Six coordinates on [0, 1] and six of at most 1E-8: the balance sums
    // pass the bounds of the closing coordinate by less than its rounding to
    // single, which still puts it on the bound.  No subtree may be dropped
    // for such a sum.
    VertexProblem p;
    p.M = 12;
    for (int i = 1; i <= 12; ++i) {
      p.LO(i) = i <= 6 ? 0.0f : -1e-8f * static_cast<single>(i - 6);
      p.HI(i) = i <= 6 ? 1.0f : 1e-8f * static_cast<single>(i - 6);
      p.K(i) = 1;
    }
    p.TOTAL = 3;
    cases.push_back({"sums within rounding of the bounds", p});
  }
  return cases;
}

TEST(EnumerateVertices, AgreesWithEveryCandidateSummedOnItsOwn) {
  for (const Case& c : walk_cases()) {
    SCOPED_TRACE(c.what);
    const BestVertex reference = every_candidate(c.problem);
    for (unsigned threads : {1u, 2u, 0u}) {
      SCOPED_TRACE(threads);
      const BestVertex best = enumerate_vertices(c.problem, threads);
      EXPECT_EQ(best.found, reference.found);
      EXPECT_EQ(best.value, reference.value);
      EXPECT_EQ(best.index, reference.index);
      EXPECT_EQ(best.basis, reference.basis);
      EXPECT_EQ(best.point, reference.point);
      EXPECT_EQ(best.vertices, reference.vertices);
      EXPECT_EQ(best.candidates, reference.candidates);
    }
  }
}

TEST(EnumerateVertices, FortyVariablesOnAnyNumberOfThreads) {
  // [0, 1]^40 with the balance 1: for each closing coordinate the others all
  // at 0 (it takes 1) or one of them at 1 (it takes 0), 40 vertices each.
  // x(1) = 1 weighs most in the test objective: 40 + sqrt(1) / 40, found
  // first as candidate 0.  Nearly every subtree is passed over at its root.
  VertexProblem p;
  p.M = 40;
  for (int i = 1; i <= p.M; ++i) {
    p.LO(i) = 0;
    p.HI(i) = 1;
    p.K(i) = 1;
  }
  p.TOTAL = 1;
  for (unsigned threads : {1u, 3u, 0u}) {
    SCOPED_TRACE(threads);
    const BestVertex best = enumerate_vertices(p, threads);
    ASSERT_TRUE(best.found);
    EXPECT_EQ(best.value, 40.025f);
    EXPECT_EQ(best.index, 0u);
    EXPECT_EQ(best.basis, 1);
    EXPECT_EQ(best.point(1), 1);
    for (int i = 2; i <= p.M; ++i) EXPECT_EQ(best.point(i), 0) << i;
    EXPECT_EQ(best.vertices, 40u * 40u);
    EXPECT_EQ(best.candidates, std::uint64_t{40} << 39);
  }
}

// A batch objective over the problem's point objective, row by row, that
// records the rows of each call.
struct RowByRow {
  const VertexProblem& p;
  std::mutex mutex;
  std::vector<std::size_t> calls;  // rows of each call
  void operator()(std::span<const single> points, std::size_t dimension, std::span<single> values) {
    ASSERT_EQ(dimension, static_cast<std::size_t>(p.M));
    ASSERT_EQ(points.size(), values.size() * dimension);
    for (std::size_t r = 0; r < values.size(); ++r) {
      ASSERT_TRUE(std::isnan(values[r])) << "a value not yet written is NaN";
      SingleVector ARG;
      std::int16_t cursor = 0;
      for (std::size_t i = 0; i < dimension; ++i) ARG(static_cast<int>(i) + 1) = points[r * dimension + i];
      ArgSupplier args(p.M, ARG, cursor);
      values[r] = p.objective.function ? p.objective.function(args, p.objective.context) : OBJECTIVE(args);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(values.size());
  }
};

VertexProblem batched(const VertexProblem& p, RowByRow& rows) {
  VertexProblem b = p;
  b.batch = [&rows](std::span<const single> points, std::size_t dimension, std::span<single> values) {
    rows(points, dimension, values);
  };
  return b;
}

TEST(EnumerateVertices, ABatchObjectiveGivesThePointByPointAnswer) {
  std::vector<Case> cases = walk_cases();
  {
    // Twenty variables, the balance near the middle: far more vertices than
    // a batch holds, in every thread.
    std::mt19937 random(20261225);
    std::uniform_real_distribution<single> low(-10, 0), width(0.5f, 20);
    VertexProblem p;
    p.M = 20;
    double middle = 0;
    for (int i = 1; i <= p.M; ++i) {
      p.LO(i) = low(random);
      p.HI(i) = p.LO(i) + width(random);
      p.K(i) = i % 4 == 0 ? -2.0f : 1.0f;
      middle += (p.LO(i) + p.HI(i)) / 2;
    }
    p.TOTAL = static_cast<single>(middle);
    cases.push_back({"random M = 20", p});
    VertexProblem tied = p;
    tied.objective.function = constant_objective;
    cases.push_back({"ties M = 20", tied});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned threads : {1u, 2u, 0u}) {
      SCOPED_TRACE(threads);
      const BestVertex one = enumerate_vertices(c.problem, threads);
      RowByRow rows{c.problem, {}, {}};
      std::uint64_t last_done = 0;
      const BestVertex many =
          enumerate_vertices(batched(c.problem, rows), threads, [&](std::uint64_t done, std::uint64_t) {
            EXPECT_GE(done, last_done);
            last_done = done;
          });
      EXPECT_EQ(many.found, one.found);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(many.value), std::bit_cast<std::uint32_t>(one.value));
      EXPECT_EQ(many.index, one.index);
      EXPECT_EQ(many.basis, one.basis);
      EXPECT_EQ(many.point, one.point);
      EXPECT_EQ(many.vertices, one.vertices);
      EXPECT_EQ(many.candidates, one.candidates);
      EXPECT_EQ(last_done, candidate_count(c.problem.M));
      std::uint64_t valued = 0;
      for (std::size_t n : rows.calls) {
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, kBatchRows);
        valued += n;
      }
      EXPECT_EQ(valued, one.vertices) << "each vertex valued once";
      if (c.problem.M == 20 && threads == 1) {
        EXPECT_EQ(rows.calls.size(), (one.vertices + kBatchRows - 1) / kBatchRows) << "full batches but the last";
      }
    }
  }
}

TEST(EnumerateVertices, AFaultOfTheObjectiveReachesTheCaller) {
  // 1E30 squared passes the single range inside the objective.
  VertexProblem p = problem({0, 0}, {1e30f, 1e30f}, 1e30f);
  try {
    enumerate_vertices(p, 3);
    FAIL() << "expected the objective's overflow";
  } catch (const FatalStop& stop) {
    EXPECT_EQ(stop.reason, StopReason::kOverflow);
    EXPECT_EQ(stop.module, Module::kFunc);
  }
}

// Fifteen variables on [0, 1] with the balance 7.5: 15 * 2^14 candidates,
// enough work for every thread to take its share.
VertexProblem fifteen_variables() {
  VertexProblem p;
  p.M = 15;
  for (int i = 1; i <= p.M; ++i) {
    p.LO(i) = 0;
    p.HI(i) = 1;
    p.K(i) = 1;
  }
  p.TOTAL = 7.5f;
  return p;
}

// Starts the first `allowed` threads, then fails as pthread_create does at a
// process limit.
ThreadStarter starter_allowing(unsigned allowed, unsigned& started) {
  return [allowed, &started](std::function<void()> work) {
    if (started == allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++started;
    return std::thread(std::move(work));
  };
}

TEST(EnumerateVertices, ThreadsThatCannotBeStartedLeaveTheWorkToTheOthers) {
  const VertexProblem p = fifteen_variables();
  const BestVertex one = enumerate_vertices(p, 1);
  ASSERT_TRUE(one.found);
  for (const bool with_progress : {false, true}) {
    for (const unsigned allowed : {0u, 1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "progress " << with_progress << ", threads allowed " << allowed);
      unsigned started = 0;
      std::uint64_t last_done = 0, calls = 0;
      std::function<void(std::uint64_t, std::uint64_t)> progress;
      if (with_progress)
        progress = [&](std::uint64_t done, std::uint64_t) {
          last_done = done;
          ++calls;
        };
      const BestVertex many = enumerate_vertices(p, 4, progress, nullptr, starter_allowing(allowed, started));
      EXPECT_EQ(started, allowed);
      EXPECT_EQ(many.value, one.value);
      EXPECT_EQ(many.index, one.index);
      EXPECT_EQ(many.point, one.point);
      EXPECT_EQ(many.vertices, one.vertices);
      EXPECT_EQ(many.candidates, candidate_count(p.M));
      if (with_progress) {
        EXPECT_GE(calls, 2u) << "the share at the start and at the end";
        EXPECT_EQ(last_done, candidate_count(p.M));
      }
    }
  }
}

TEST(EnumerateVertices, AFaultOfTheProgressCallbackComesBackAfterEveryThreadEnded) {
  const VertexProblem p = fifteen_variables();
  for (const unsigned allowed : {0u, 4u}) {
    SCOPED_TRACE(allowed);
    unsigned started = 0;
    int calls = 0;
    const auto progress = [&](std::uint64_t, std::uint64_t) {
      if (++calls == 1) throw std::runtime_error("screen gone");
    };
    try {
      enumerate_vertices(p, 4, progress, nullptr, starter_allowing(allowed, started));
      ADD_FAILURE() << "expected the callback's exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "screen gone");
    }
    EXPECT_EQ(calls, 1) << "no call after the fault";
  }
}

TEST(EnumerateVertices, HalfTheCandidatesHoldAboutHalfTheVertices) {
  // The vertices crowd into the closing coordinates 7 to 12, whose bounds are
  // wide: each closes 640 candidates with two of the other five wide ones on
  // 1 (any narrow ones on 0.01) and 10 with three (all narrow ones on 0),
  // while each of 1 to 6 closes only the 20 with three wide ones on 1 and
  // every narrow one on 0.  Taken in order, the first half of the candidates
  // would hold 3 % of the vertices.
  // The share done is the measure of the estimate of the time left.
  VertexProblem p =
      problem({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 1, 1, 1, 1, 1, 1}, 3);
  const std::uint64_t all = enumerate_vertices(p, 1).vertices;
  p.objective.function = [](ArgSupplier& args, void*) -> single {
    const int n = to_int16(wide(args.NEXT_ARG()));
    for (int i = 1; i <= n; ++i) args.NEXT_ARG();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    return 0;
  };
  std::atomic<bool> stop{false};
  std::uint64_t done_at_stop = 0;
  const auto progress = [&](std::uint64_t done, std::uint64_t total) {
    if (!stop && done * 2 >= total) {
      done_at_stop = done;
      stop = true;
    }
  };
  const BestVertex half = enumerate_vertices(p, 1, progress, &stop);
  ASSERT_GT(done_at_stop, 0u) << "no report in the middle";
  const double share_done = static_cast<double>(half.candidates) / static_cast<double>(candidate_count(12));
  const double share_evaluated = static_cast<double>(half.vertices) / static_cast<double>(all);
  EXPECT_EQ(all, 6u * 650 + 6 * 20);
  EXPECT_NEAR(share_evaluated, share_done, 0.1) << half.vertices << " of " << all << " vertices";
}

TEST(EnumerateVertices, AnExceptionOfTheObjectiveInAnyThreadReachesTheCaller) {
  VertexProblem p = fifteen_variables();
  // Throws at every vertex whose last coordinate is on its upper bound,
  // which the units of every thread meet.
  p.objective.function = [](ArgSupplier& args, void*) -> single {
    const int n = to_int16(wide(args.NEXT_ARG()));
    single last = 0;
    for (int i = 1; i <= n; ++i) last = args.NEXT_ARG();
    if (last == 1) throw std::runtime_error("simulation failed");
    return 0;
  };
  for (const bool with_progress : {false, true}) {
    for (const unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << "progress " << with_progress << ", threads " << threads);
      std::function<void(std::uint64_t, std::uint64_t)> progress;
      if (with_progress) progress = [](std::uint64_t, std::uint64_t) {};
      try {
        enumerate_vertices(p, threads, progress);
        ADD_FAILURE() << "expected the objective's exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "simulation failed");
      }
    }
  }
}

TEST(EnumerateVertices, ABatchThatFaultsEndsTheEnumerationWithTheFault) {
  const VertexProblem p = fifteen_variables();
  const single inf = std::numeric_limits<single>::infinity();
  const single nan = std::numeric_limits<single>::quiet_NaN();
  struct Fault {
    std::string what;
    std::function<void(std::span<single>)> batch;  // stores the values of a call
    StopReason reason;
  };
  const std::vector<Fault> faults = {
      {"NaN", [&](std::span<single> v) { std::fill(v.begin(), v.end(), 1.0f), v[v.size() / 2] = nan; },
       StopReason::kOverflow},
      {"infinity", [&](std::span<single> v) { std::fill(v.begin(), v.end(), -inf); }, StopReason::kOverflow},
      {"a value left unwritten", [](std::span<single> v) { std::fill(v.begin(), v.end() - 1, 1.0f); },
       StopReason::kOverflow},
      {"a fault inside", [](std::span<single>) { to_single(quotient(1, 0)); }, StopReason::kDivisionByZero},
  };
  for (const Fault& f : faults) {
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << f.what << ", threads " << threads);
      VertexProblem b = p;
      b.batch = [&f](std::span<const single>, std::size_t, std::span<single> values) { f.batch(values); };
      try {
        enumerate_vertices(b, threads);
        ADD_FAILURE() << "expected the fault";
      } catch (const FatalStop& stop) {
        EXPECT_EQ(stop.reason, f.reason);
        EXPECT_EQ(stop.module, Module::kFunc);
      }
    }
  }
  VertexProblem raises = p;
  raises.batch = [](std::span<const single>, std::size_t, std::span<single>) {
    throw std::runtime_error("simulation failed");
  };
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    EXPECT_THROW(enumerate_vertices(raises, threads), std::runtime_error);
  }
}

TEST(EnumerateVertices, AStopLeavesTheVerticesNotYetValued) {
  // Stopped from the first batch on: the rest of the unit in which that
  // batch filled is gathered but not valued, every vertex counted was
  // valued, and the answer is the best of them.
  const VertexProblem p = fifteen_variables();
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> valued{0};
  std::atomic<int> calls{0};
  VertexProblem b = p;
  b.batch = [&](std::span<const single> points, std::size_t dimension, std::span<single> values) {
    for (std::size_t r = 0; r < values.size(); ++r) values[r] = points[r * dimension];
    valued += values.size();
    ++calls;
    stop = true;
  };
  const BestVertex best = enumerate_vertices(b, 1, {}, &stop);
  ASSERT_TRUE(best.found);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_LT(best.candidates, candidate_count(p.M));
  EXPECT_EQ(best.vertices, valued.load());
  EXPECT_EQ(best.value, 1.0f);
}

TEST(EnumerateVertices, AStopEndsTheEnumerationBeforeTheNextVertexIsValued) {
  // The request comes with the 100th evaluation, inside a unit: no vertex
  // is valued after it, and the unit it met is left out of the counts.
  struct Stopping {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<bool> stop{false};
  } s;
  VertexProblem p = fifteen_variables();
  p.objective = {[](ArgSupplier& args, void* context) {
                   auto& self = *static_cast<Stopping*>(context);
                   const int n = to_int16(wide(args.NEXT_ARG()));
                   single first = 0;
                   for (int i = 1; i <= n; ++i) {
                     const single x = args.NEXT_ARG();
                     if (i == 1) first = x;
                   }
                   if (++self.calls == 100) self.stop = true;
                   return first;
                 },
                 &s};
  const BestVertex best = enumerate_vertices(p, 1, {}, &s.stop);
  EXPECT_EQ(s.calls.load(), 100u);
  EXPECT_LT(best.vertices, 100u);
  EXPECT_LT(best.candidates, candidate_count(p.M));
}

}  // namespace
}  // namespace cutbox
