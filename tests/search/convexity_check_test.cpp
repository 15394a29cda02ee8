// The convexity check on objectives of known shape: its verdict, its samples
// (feasible, exact midpoints, inside as well as on the faces) and its
// determinism.
#include "search/convexity_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/messages.h"

namespace cutbox {
namespace {

// An objective of the test's own: the exact value in ext, rounded once to
// single; every point it is handed is kept.
struct Shape {
  std::function<ext(const SingleVector& x, int m)> value;
  std::vector<SingleVector> points;
};

single evaluate_shape(ArgSupplier& args, void* context) {
  Shape& shape = *static_cast<Shape*>(context);
  const int m = to_int16(wide(args.NEXT_ARG()));
  SingleVector x;
  for (int i = 1; i <= m; ++i) x(i) = args.NEXT_ARG();
  shape.points.push_back(x);
  return to_single(shape.value(x, m));
}

SampleProblem problem(std::vector<single> lo, std::vector<single> hi, std::vector<single> k, single a) {
  SampleProblem p;
  p.M = static_cast<std::int16_t>(lo.size());
  for (int i = 1; i <= p.M; ++i) {
    p.XMIN(i) = lo[static_cast<std::size_t>(i - 1)];
    p.XMAX(i) = hi[static_cast<std::size_t>(i - 1)];
    p.K(i) = k[static_cast<std::size_t>(i - 1)];
  }
  p.A = a;
  return p;
}

// The worked example: x in [0,10] x [0,10] x [-5,5], x1 + 2 x2 - x3 = 10.
SampleProblem worked_example() { return problem({0, 0, -5}, {10, 10, 5}, {1, 2, -1}, 10); }

// Five variables with mixed signs of K and of the bounds.
SampleProblem five_variables() {
  return problem({-3, 0.5f, -20, 1, -1}, {4, 2.5f, -2, 9, 1}, {2, -1, 0.5f, 1, -3}, -4);
}

ext squared_distance(SingleView x, int m, ext centre) {
  ext sum = 0;
  for (int i = 1; i <= m; ++i) sum += (wide(x(i)) - centre) * (wide(x(i)) - centre);
  return sum;
}

// A bump of height 50 and the given radius around the middle of the box, on
// a plane rising in x1: convex but inside the bump.
std::function<ext(const SingleVector&, int)> bump(const SampleProblem& p, ext radius) {
  SingleVector centre;
  for (int i = 1; i <= p.M; ++i) centre(i) = to_single((wide(p.XMIN(i)) + wide(p.XMAX(i))) / 2);
  return [centre, radius](const SingleVector& x, int m) {
    ext d2 = 0;
    for (int i = 1; i <= m; ++i) d2 += (wide(x(i)) - wide(centre(i))) * (wide(x(i)) - wide(centre(i)));
    d2 /= radius * radius;
    return wide(x(1)) + (d2 < 1 ? 50 * (1 - d2) * (1 - d2) : 0);
  };
}

struct ShapeCase {
  std::string name;
  std::function<ext(const SingleVector&, int)> value;
  bool convex;  // the verdict the check must give
};

TEST(ConvexityCheck, GivesEachShapeItsVerdict) {
  // M = 3 and 5: the smallest check, 32 pairs, and the full one.
  for (const int pairs : {32, kSamplePairs})
    for (const SampleProblem& base : {worked_example(), five_variables()}) {
      const ShapeCase cases[] = {
          {"convex quadratic", [](const SingleVector& x, int m) { return squared_distance(x, m, 1); }, true},
          {"linear",
           [](const SingleVector& x, int m) {
             ext sum = 0;
             for (int i = 1; i <= m; ++i) sum += wide(i) * wide(x(i));
             return sum;
           },
           true},
          {"abs value, a kink inside", [](const SingleVector& x, int) { return std::fabs(wide(x(1)) - 1); }, true},
          {"concave bowl", [](const SingleVector& x, int m) { return -squared_distance(x, m, 2); }, false},
          {"bump of radius 4", bump(base, 4), false},
          // Non-convex only within 0.01 of one point: no sampled midpoint lands
          // there, and the check cannot tell.
          {"bump of radius 0.01", bump(base, 0.01L), true},
      };
      for (const ShapeCase& c : cases) {
        Shape shape{c.value, {}};
        SampleProblem p = base;
        p.objective = {evaluate_shape, &shape};
        const ConvexityCheck check = check_convexity(p, 0, nullptr, 1, pairs == kSamplePairs ? pairs : 0);
        SCOPED_TRACE(c.name + ", M = " + std::to_string(p.M) + ", " + std::to_string(pairs) + " pairs");
        EXPECT_TRUE(check.ran);
        EXPECT_EQ(check.pairs, static_cast<std::uint64_t>(pairs));
        EXPECT_EQ(check.evaluations, 3u * static_cast<std::uint64_t>(pairs));
        EXPECT_EQ(check.convex(), c.convex) << check.failed_pairs << " failed, worst " << check.worst_violation;
        if (c.convex) {
          EXPECT_EQ(check.failed_pairs, 0u);
        } else {
          EXPECT_GT(check.worst_violation, 0);
        }
      }
    }
}

TEST(ConvexityCheck, LinearObjectiveNearZeroKeepsTheInequality) {
  // x1 - x2 near 0 on coordinates near 1000: a midpoint rounded to single
  // would be off by a unit of 1000, a thousand times the allowance of values
  // below 1.  The midpoints are exact, so the linear objective passes.
  Shape shape{[](const SingleVector& x, int) { return wide(x(1)) - wide(x(2)); }, {}};
  SampleProblem p = problem({1000, 1000, 0}, {1001, 1001, 1}, {1, 1, 1}, 2000.75f);
  p.objective = {evaluate_shape, &shape};
  const ConvexityCheck check = check_convexity(p, 0);
  EXPECT_TRUE(check.convex()) << check.failed_pairs << " failed, worst " << check.worst_violation;
}

TEST(ConvexityCheck, SamplesAreFeasibleWithExactMidpointsAndReachTheInside) {
  for (const SampleProblem& base : {worked_example(), five_variables()}) {
    Shape shape{[](const SingleVector& x, int) { return wide(x(1)); }, {}};
    SampleProblem p = base;
    p.objective = {evaluate_shape, &shape};
    check_convexity(p, 0, nullptr, 1, kSamplePairs);
    ASSERT_EQ(shape.points.size(), 3u * kSamplePairs);
    int inside = 0;
    for (std::size_t n = 0; n < shape.points.size(); ++n) {
      const SingleVector& x = shape.points[n];
      ext balance = 0, slack = 0;
      bool strictly_inside = true;
      for (int i = 1; i <= p.M; ++i) {
        EXPECT_GE(x(i), p.XMIN(i)) << "point " << n << ", x(" << i << ")";
        EXPECT_LE(x(i), p.XMAX(i)) << "point " << n << ", x(" << i << ")";
        strictly_inside = strictly_inside && x(i) > p.XMIN(i) && x(i) < p.XMAX(i);
        balance += wide(p.K(i)) * wide(x(i));
        // A closing coordinate's grid is within 2^-21 of its bounds' magnitude.
        const ext reach = std::fmax(std::fabs(wide(p.XMIN(i))), std::fabs(wide(p.XMAX(i))));
        slack = std::fmax(slack, std::fabs(wide(p.K(i))) * reach * 0x1p-21L);
      }
      EXPECT_LE(std::fabs(balance - wide(p.A)), slack) << "point " << n;
      if (strictly_inside) ++inside;
      if (n % 3 == 2) {
        for (int i = 1; i <= p.M; ++i) {
          const ext mid = (wide(shape.points[n - 2](i)) + wide(shape.points[n - 1](i))) / 2;
          EXPECT_EQ(wide(x(i)), mid) << "midpoint " << n << ", x(" << i << ")";
        }
      }
    }
    EXPECT_GT(inside, kSamplePairs) << "most samples should lie inside the box";
  }
}

TEST(ConvexityCheck, TheConcaveBowlsBestSampleBeatsItsBestVertex) {
  // -(x - 2)^2 summed: the maximum 0 at (2, 2, 2) lies on the plane
  // x1 + 2 x2 - x3 = 4, inside the box; the best of the polytope's three
  // vertices is (0, 4.5, 5), worth -19.25.
  Shape shape{[](const SingleVector& x, int m) { return -squared_distance(x, m, 2); }, {}};
  SampleProblem p = problem({0, 0, -5}, {10, 10, 5}, {1, 2, -1}, 4);
  p.objective = {evaluate_shape, &shape};
  const ConvexityCheck check = check_convexity(p, -19.25f);
  EXPECT_FALSE(check.convex());
  EXPECT_TRUE(check.sample_better);
  EXPECT_GT(check.best_sample_value, -19.25f);
  EXPECT_LE(check.best_sample_value, 0);
  EXPECT_EQ(check.best_sample_value, to_single(-squared_distance(check.best_sample_x, 3, 2)));
  // Against an answer as good as the maximum, no sample is better.
  EXPECT_FALSE(check_convexity(p, 0).sample_better);
}

TEST(ConvexityCheck, TheSamplesAreTheSameOnEveryRun) {
  Shape first{[](const SingleVector& x, int m) { return -squared_distance(x, m, 1); }, {}};
  Shape second = first;
  SampleProblem p = five_variables();
  p.objective = {evaluate_shape, &first};
  const ConvexityCheck one = check_convexity(p, 0);
  p.objective = {evaluate_shape, &second};
  const ConvexityCheck two = check_convexity(p, 0);
  EXPECT_EQ(first.points, second.points);
  EXPECT_EQ(one.worst_violation, two.worst_violation);
  EXPECT_EQ(one.failed_pairs, two.failed_pairs);
  EXPECT_EQ(one.best_sample_x, two.best_sample_x);
}

TEST(ConvexityCheck, ASmallProblemsCheckIsScaledToItsCandidates) {
  // A third of M 2^(M-1), rounded up, between 32 and 256 pairs.
  const struct {
    int M, pairs;
  } cases[] = {{1, 32}, {4, 32}, {5, 32}, {6, 64}, {7, 150}, {8, 256}, {20, 256}, {40, 256}};
  for (const auto& c : cases) EXPECT_EQ(sample_pairs(c.M), c.pairs) << "M = " << c.M;
}

TEST(ConvexityCheck, TheSmallerCheckTakesTheFirstPairsOfTheFullOne) {
  Shape scaled{[](const SingleVector& x, int m) { return squared_distance(x, m, 1); }, {}};
  Shape full = scaled;
  SampleProblem p = worked_example();
  p.objective = {evaluate_shape, &scaled};
  EXPECT_EQ(check_convexity(p, 0).pairs, 32u);
  p.objective = {evaluate_shape, &full};
  check_convexity(p, 0, nullptr, 1, kSamplePairs);
  ASSERT_EQ(scaled.points.size(), 96u);
  ASSERT_EQ(full.points.size(), 3u * kSamplePairs);
  EXPECT_TRUE(std::equal(scaled.points.begin(), scaled.points.end(), full.points.begin()));
}

// The objective of a shape, callable from several threads at once: it keeps
// the points it was handed and the threads that handed them, and takes a
// little time, so that every thread of the check gets pairs.
struct SharedShape {
  explicit SharedShape(std::function<ext(const SingleVector&, int)> v) : value(std::move(v)) {}
  std::function<ext(const SingleVector& x, int m)> value;
  std::mutex mutex;
  std::vector<SingleVector> points;
  std::set<std::thread::id> threads;
};

single evaluate_shared(ArgSupplier& args, void* context) {
  SharedShape& shape = *static_cast<SharedShape*>(context);
  const int m = to_int16(wide(args.NEXT_ARG()));
  SingleVector x;
  for (int i = 1; i <= m; ++i) x(i) = args.NEXT_ARG();
  std::this_thread::sleep_for(std::chrono::microseconds(20));
  {
    const std::lock_guard<std::mutex> lock(shape.mutex);
    shape.points.push_back(x);
    shape.threads.insert(std::this_thread::get_id());
  }
  return to_single(shape.value(x, m));
}

TEST(ConvexityCheck, TheOutcomeIsTheSameOnAnyNumberOfThreads) {
  const SampleProblem base = five_variables();
  const struct {
    std::string name;
    std::function<ext(const SingleVector&, int)> value;
  } cases[] = {
      {"bump of radius 4", bump(base, 4)},
      // Steps of 4 in x1: many samples tie for the best, and the first of
      // them in the pairs' order is the one kept.
      {"steps", [](const SingleVector& x, int) { return std::floor(wide(x(1)) / 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedShape one(c.value), four(c.value);
    SampleProblem p = base;
    p.objective = {evaluate_shared, &one};
    const ConvexityCheck a = check_convexity(p, 0, nullptr, 1, kSamplePairs);
    p.objective = {evaluate_shared, &four};
    const ConvexityCheck b = check_convexity(p, 0, nullptr, 4, kSamplePairs);
    EXPECT_EQ(one.threads.size(), 1u);
    EXPECT_GT(four.threads.size(), 1u) << "the pairs should have run on several threads";
    EXPECT_TRUE(a.ran && b.ran);
    EXPECT_EQ(a.pairs, b.pairs);
    EXPECT_EQ(a.evaluations, b.evaluations);
    EXPECT_EQ(a.failed_pairs, b.failed_pairs);
    EXPECT_EQ(a.worst_violation, b.worst_violation);
    EXPECT_EQ(a.best_sample_value, b.best_sample_value);
    EXPECT_EQ(a.best_sample_x, b.best_sample_x);
    EXPECT_EQ(a.sample_better, b.sample_better);
    // The same points, in another order.
    const auto order = [](const SingleVector& u, const SingleVector& v) {
      for (int i = 1; i <= 5; ++i)
        if (u(i) != v(i)) return u(i) < v(i);
      return false;
    };
    std::sort(one.points.begin(), one.points.end(), order);
    std::sort(four.points.begin(), four.points.end(), order);
    EXPECT_EQ(one.points, four.points);
  }
}

TEST(ConvexityCheck, TheTestObjectiveKeepsTheInequality) {
  // The linked objective (objective unset) on the worked example, on the
  // five-variable problem, and on twenty variables in a box a millionth of
  // their size wide: there its curvature is far below its rounding, and its
  // single-precision sum of twenty terms puts midpoints up to 3.5 units in
  // the last place above their chords, inside the allowance of 4.
  const std::vector<single> narrow_lo(20, 100), narrow_hi(20, 100.0001f), ones(20, 1);
  for (const SampleProblem& p : {worked_example(), five_variables(), problem(narrow_lo, narrow_hi, ones, 2000.001f)}) {
    const ConvexityCheck check = check_convexity(p, 0);
    EXPECT_TRUE(check.convex()) << "M = " << p.M << ": " << check.failed_pairs << " failed, worst "
                                << check.worst_violation;
  }
}

TEST(ConvexityCheck, AFaultOfTheObjectiveStopsTheRunInFunc) {
  for (const unsigned threads : {1u, 4u}) {
    SharedShape shape([](const SingleVector& x, int) { return x(1) > 5 ? wide(1e39L) : wide(x(1)); });
    SampleProblem p = worked_example();
    p.objective = {evaluate_shared, &shape};
    try {
      check_convexity(p, 0, nullptr, threads, kSamplePairs);
      ADD_FAILURE() << "no stop on " << threads << " threads";
    } catch (const FatalStop& stop) {
      EXPECT_EQ(stop.module, Module::kFunc);
      EXPECT_EQ(stop.reason, StopReason::kOverflow);
    }
  }
}

TEST(RoundingAllowance, IsFourUnitsInTheLastPlaceOfTheLargestValue) {
  EXPECT_EQ(rounding_allowance(1, -3, 2), 4 * 0x1p-22L);  // |−3| in [2, 4): unit 2^-22
  EXPECT_EQ(rounding_allowance(90.71336f, 0, 0), 4 * 0x1p-17L);
  EXPECT_EQ(rounding_allowance(0, 0, 0), 4 * 0x1p-149L);
  // Past the fixed vectors a sum of M terms rounds M times.
  EXPECT_EQ(allowed_roundings(1), 4);
  EXPECT_EQ(allowed_roundings(40), 4);
  EXPECT_EQ(allowed_roundings(41), 41);
  EXPECT_EQ(rounding_allowance(90.71336f, 0, 0, allowed_roundings(1000)), 1000 * 0x1p-17L);
}

TEST(ConvexityCheck, ALinearSumOfThousandsOfTermsInSinglePassesPastTheFixedVectors) {
  // sum x(i), added in single: linear, so every midpoint is on its chord but
  // for the rounding of 3000 partial sums, well beyond four units.
  const int M = 3000;
  SampleProblem p;
  p.M = M;
  p.XMIN = RunVector<single>(M);
  p.XMAX = RunVector<single>(M);
  p.K = RunVector<single>(M);
  for (int i = 1; i <= M; ++i) {
    p.XMIN(i) = 0;
    p.XMAX(i) = static_cast<single>(1 + i % 7);
    p.K(i) = 1;
  }
  p.A = 5000;
  p.objective.function = [](ArgSupplier& args, void*) {
    const int n = to_int16(wide(args.NEXT_ARG()));
    single sum = 0;
    for (int i = 1; i <= n; ++i) sum = to_single(wide(sum) + wide(args.NEXT_ARG()));
    return sum;
  };
  const ConvexityCheck check = check_convexity(p, 0);
  EXPECT_TRUE(check.ran);
  EXPECT_TRUE(check.convex()) << check.failed_pairs << " pairs, worst " << check.worst_violation;
  EXPECT_GT(check.worst_violation, rounding_allowance(check.best_sample_value, 0, 0));
}

}  // namespace
}  // namespace cutbox

namespace cutbox {
namespace {

TEST(ConvexityCheck, AStopRequestAbandonsItBeforeTheNextEvaluation) {
  // The stop comes with the tenth evaluation, in the middle of the fourth
  // pair: the check ends there, with nothing to show.
  struct Stopping {
    Shape shape{[](const SingleVector& x, int) { return wide(x(1)); }, {}};
    std::atomic<bool> stop{false};
  } s;
  SampleProblem p = worked_example();
  p.objective = {[](ArgSupplier& args, void* context) {
                   auto& self = *static_cast<Stopping*>(context);
                   const single value = evaluate_shape(args, &self.shape);
                   if (self.shape.points.size() == 10) self.stop = true;
                   return value;
                 },
                 &s};
  const ConvexityCheck check = check_convexity(p, 0, &s.stop);
  EXPECT_TRUE(check.abandoned);
  EXPECT_FALSE(check.ran);
  EXPECT_EQ(check.evaluations, 10u);
  EXPECT_EQ(check.pairs, 3u);
  EXPECT_EQ(s.shape.points.size(), 10u);

  // Without a request the check runs whole.
  s.stop = false;
  s.shape.points.clear();
  p.objective = {evaluate_shape, &s.shape};
  const ConvexityCheck whole = check_convexity(p, 0, &s.stop);
  EXPECT_TRUE(whole.ran);
  EXPECT_FALSE(whole.abandoned);
  EXPECT_EQ(whole.evaluations, 96u);  // 32 pairs at M = 3
}

}  // namespace
}  // namespace cutbox
