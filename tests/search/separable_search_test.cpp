// The bounded vertex search against the plain enumeration: the same vertex,
// value and tie rule on generated problems of every kind, on one thread and on
// several; the proof it gives; and terms that break its assumptions.
#include "search/separable_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/split_mix.h"
#include "func/objective_plugin.h"
#include "search/vertex_enumeration.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

// Draws small random problems, solves each by full enumeration and by the bounded search, and
// compares the two results field by field. The same problem value feeds both sides, so its
// objective has to be set before either runs, and the terms given to the bounded search have to
// add up to that objective. Where enumeration cannot serve, the tests check the result's own
// claims instead: its bound, its gap, and that its point is a vertex. The remaining tests hand in
// terms that are concave, faulty or off by 1 and expect a named refusal or a stop. Problems are
// held in scaled units y = K x, while terms take the unscaled x.
enum class Kind { kWide, kNarrow, kTied, kMixedSignK, kAtTheEdge, kOneVertex, kEmpty };

// A problem of the generator's kind (tools/make_problem.cpp): bounds in
// halves, K mostly 1, A between 20 % and 80 % of the way across the balance;
// and the edges of it.
VertexProblem generated(Kind kind, int M, std::uint64_t seed) {
  // The seed is mixed with M, so a failing case can be drawn again from the two numbers in its
  // trace.
  SplitMix64 random(seed * 0x100000001b3ULL + static_cast<std::uint64_t>(M));
  VertexProblem p;
  p.M = static_cast<std::int16_t>(M);
  static const single kCodes[] = {1, 2, -1, 0.5f};
  static const single kMixed[] = {1, -1, 2, -0.5f};
  double low = 0, high = 0;
  for (int i = 1; i <= M; ++i) {
    // Apart from narrow boxes, widths are spread evenly in their logarithm from 2 to 300: a draw
    // of 0.5 gives 2 * sqrt(150), about 24.5. Narrow ones run from 1 to 8.
    const double width = kind == Kind::kNarrow ? 1.0 + 7.0 * random.unit() : 2.0 * std::pow(150.0, random.unit());
    // Counted in halves, so 24.5 becomes 49. The floor of 2 halves keeps each interval at least 1
    // wide in x.
    long width_halves = std::max(2L, std::lround(2 * width));
    // The lower end is an even number of halves, hence a whole number from -50 to 50; the upper
    // end may fall on a half.
    long lo = 2 * random.between(-50, 50), hi = lo + width_halves;
    // Identical boxes of 0 to 10 in x make many vertices share a value. The draws above are still
    // taken, so the random stream advances as for the other kinds.
    if (kind == Kind::kTied) lo = 0, hi = 20;
    const double pick = random.unit();
    const single K = kind == Kind::kMixedSignK ? kMixed[random.between(0, 3)]
                                               : kCodes[pick < 0.7   ? 0
                                                        : pick < 0.8 ? 1
                                                        : pick < 0.9 ? 2
                                                                     : 3];
    // A negative K turns the interval round, so the ends are sorted after scaling. With K = -1 and
    // x from 2 to 5, a = -2 and b = -5 become LO = -5 and HI = -2.
    const single a = K * static_cast<single>(lo) / 2, b = K * static_cast<single>(hi) / 2;
    p.LO(i) = std::min(a, b);
    p.HI(i) = std::max(a, b);
    p.K(i) = K;
    low += p.LO(i);
    high += p.HI(i);
  }
  const double share = 0.2 + 0.6 * random.unit();
  switch (kind) {
    // The narrowest scaled box is 0.5 wide (width 1 times K = 0.5), so taking 0.5 off the sum of
    // the upper bounds is still feasible, and any single variable can absorb it.
    case Kind::kAtTheEdge: p.TOTAL = static_cast<single>(high - 0.5); break;
    // The sum of the lower bounds is reached by one point only, the one with each variable at LO.
    case Kind::kOneVertex: p.TOTAL = static_cast<single>(low); break;
    // One more than the upper bounds can sum to, so no point meets the balance.
    case Kind::kEmpty: p.TOTAL = static_cast<single>(high + 1); break;
    case Kind::kTied: p.TOTAL = static_cast<single>(std::round(low + share * (high - low))); break;
    // Rounded to halves, the grid of most bounds: low = -3, high = 9 and share = 0.4 give 1.8,
    // which becomes 4 / 2 = 2.
    default: p.TOTAL = static_cast<single>(std::round(2 * (low + share * (high - low))) / 2); break;
  }
  return p;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kWide: return "wide";
    case Kind::kNarrow: return "narrow";
    case Kind::kTied: return "tied";
    case Kind::kMixedSignK: return "mixed-sign K";
    case Kind::kAtTheEdge: return "A at the edge";
    case Kind::kOneVertex: return "one vertex";
    case Kind::kEmpty: return "empty set";
  }
  // Reached by no listed kind; it keeps the function from running off its end for any other value.
  return "";
}

// The same answer as the enumeration, bit for bit.
void expect_same_answer(const SeparableResult& bounded, const BestVertex& plain, int M) {
  // With no vertex on the plain side there is no value, point or bound to compare, so only the
  // outcome is checked after this.
  EXPECT_EQ(bounded.found, plain.found);
  if (!plain.found) {
    EXPECT_EQ(bounded.outcome, SeparableOutcome::kEmpty);
    return;
  }
  EXPECT_EQ(bounded.outcome, SeparableOutcome::kComplete);
  EXPECT_EQ(bounded.value, plain.value);
  EXPECT_EQ(bounded.index, plain.index);
  EXPECT_EQ(bounded.basis, plain.basis);
  // The size must hold before the loop, which uses it to index the plain point. A failure here
  // leaves only this helper; the calling test goes on to its next case.
  ASSERT_EQ(bounded.point.size(), static_cast<std::size_t>(M));
  // The bounded point counts from 0 and the plain one from 1, hence the shift.
  for (std::size_t e = 0; e < bounded.point.size(); ++e)
    EXPECT_EQ(bounded.point[e], plain.point(static_cast<int>(e) + 1)) << e + 1;
  // A finished run must close its gap entirely, not just to within a tolerance, so the bound
  // equals the value exactly.
  EXPECT_EQ(bounded.gap, 0);
  EXPECT_EQ(bounded.bound, wide(plain.value));
}

ObjectiveTerms test_terms() {
  const ObjectiveTerms terms = linked_objective_terms();
  return terms;
}

TEST(BoundedVertexSearch, GivesTheEnumerationsVertexOnEveryKindOfProblem) {
  if (!test_terms().given()) GTEST_SKIP() << "the linked objective declares no terms";
  struct Case {
    Kind kind;
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {Kind::kWide, {1, 2, 3, 5, 8, 13, 17, 20, 24}},
      {Kind::kNarrow, {2, 4, 9, 16, 21}},
      {Kind::kTied, {3, 7, 12, 18, 22}},
      {Kind::kMixedSignK, {2, 6, 11, 19, 24}},
      {Kind::kAtTheEdge, {1, 4, 10, 20}},
      {Kind::kOneVertex, {1, 3, 12, 20}},
      {Kind::kEmpty, {1, 5, 20}},
  };
  for (const Case& c : cases) {
    for (const int M : c.sizes) {
      for (std::uint64_t seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " M = " + std::to_string(M) + " seed " + std::to_string(seed));
        const VertexProblem p = generated(c.kind, M, seed);
        // Enumerated once per problem and compared with both thread counts, so an answer that
        // depends on the number of threads fails one of them.
        const BestVertex plain = enumerate_vertices(p, 0);
        for (const unsigned threads : {1u, 4u}) {
          SCOPED_TRACE(threads);
          const SeparableResult bounded = bounded_vertex_search(separable_problem(p, test_terms()), threads);
          expect_same_answer(bounded, plain, M);
          // Far fewer evaluations where there are many vertices.
          if (plain.vertices >= 100000) {
            // At 100000 vertices the bounded search has to get by with fewer than 1000
            // evaluations. Smaller problems are exempt, as the saving there may be slight.
            EXPECT_LT(bounded.vertices * 100, plain.vertices);
          }
        }
      }
    }
  }
}

// f = x(1) + ... + x(n): every vertex has the value A, up to the rounding of
// the sum, so nearly all tie and the tie rule alone picks the answer.
single linear_sum(ArgSupplier& args, void*) {
  // The supplier yields the count first and then the n values, so the arguments have to be taken
  // in this order and each exactly once.
  const int n = to_int16(wide(args.NEXT_ARG()));
  single sum = 0;
  // Rounding to single after each addition makes the result depend on the order of the terms, so
  // vertices with equal exact sums can differ in the last bits.
  for (int i = 1; i <= n; ++i) sum = to_single(wide(sum) + wide(args.NEXT_ARG()));
  return sum;
}
single linear_term(int, int, single x, void*) { return x; }

// f = sum of c(i) (x(i) - m(i))^2 - d(i) x(i), terms of both signs.
constexpr single kCentre[] = {3, -2, 0.5f, 7, -4, 1, 0, 2.5f};
single bowl_term(int, int i, single x, void*) {
  // The factor c cycles through 1, 2 and 3 and is never 0 or negative, so each term is convex; d
  // runs from -2 to 2. For i = 1, c = 2, m = -2 and d = -1, so x = 0 gives 8 and x = 1 gives 2 * 9
  // + 1 = 19.
  const ext c = wide(static_cast<single>(1 + i % 3)), m = wide(kCentre[i % 8]),
            d = wide(static_cast<single>(i % 5) - 2);
  return to_single(c * (wide(x) - m) * (wide(x) - m) - d * wide(x));
}
single bowl(ArgSupplier& args, void*) {
  const int n = to_int16(wide(args.NEXT_ARG()));
  single sum = 0;
  // Calling bowl_term itself keeps the objective and its declared terms in step: a change to one
  // cannot miss the other.
  for (int i = 1; i <= n; ++i) sum = to_single(wide(sum) + wide(bowl_term(n, i, args.NEXT_ARG(), nullptr)));
  return sum;
}

TEST(BoundedVertexSearch, KeepsTheTieRuleOfTheEnumeration) {
  struct Case {
    const char* what;
    Kind kind;
    int M;
    // The two pointers of a row belong together: objective must be the sum of term, or the search
    // refuses the problem instead of answering.
    single (*objective)(ArgSupplier&, void*);
    single (*term)(int, int, single, void*);
  };
  const Case cases[] = {
      {"every vertex ties, tied box", Kind::kTied, 9, linear_sum, linear_term},
      {"every vertex ties, narrow box", Kind::kNarrow, 11, linear_sum, linear_term},
      {"terms of both signs", Kind::kWide, 18, bowl, bowl_term},
      {"terms of both signs, mixed-sign K", Kind::kMixedSignK, 16, bowl, bowl_term},
      {"terms of both signs, tied box", Kind::kTied, 14, bowl, bowl_term},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VertexProblem p = generated(c.kind, c.M, 7);
    // Set before the enumeration, since both sides have to maximise the same function.
    p.objective.function = c.objective;
    const BestVertex plain = enumerate_vertices(p, 0);
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(threads);
      expect_same_answer(bounded_vertex_search(separable_problem(p, ObjectiveTerms{c.term, nullptr}), threads), plain,
                         c.M);
    }
  }
}

TEST(BoundedVertexSearch, GoesOnDepthFirstWhenTheOpenNodesReachTheirCap) {
  if (!test_terms().given()) GTEST_SKIP() << "the linked objective declares no terms";
  const VertexProblem p = generated(Kind::kTied, 16, 3);
  SeparableProblem s = separable_problem(p, test_terms());
  // A cap this small is met almost at once, which forces the depth-first path; the answer must not
  // change because of it.
  s.open_node_cap = 2;
  const SeparableResult bounded = bounded_vertex_search(s, 2);
  EXPECT_TRUE(bounded.depth_first);
  expect_same_answer(bounded, enumerate_vertices(p, 0), p.M);
}

// The test objective for any n, in the same arithmetic as OBJECTIVE.
single test_objective_of_any_size(std::span<const single> x) {
  const int n = static_cast<int>(x.size());
  single sum = 0;
  for (int i = 1; i <= n; ++i) {
    const ext p = wide(x[static_cast<std::size_t>(i - 1)]);
    // The order of operations matters, because the result is compared for equality: product plus
    // running sum first, then the quotient, and one rounding to single per term. For x = (1, 2)
    // the sum goes 2 + 0 + 0.5 = 2.5, then 2 + 2.5 + 2.83, about 7.33.
    sum = to_single((wide(n - i + 1) * p + wide(sum)) + quotient(std::sqrt(wide(i)) * (p * p), wide(n)));
  }
  return sum;
}

TEST(BoundedVertexSearch, ProvesItsAnswerPastTheEnumerationsReach) {
  if (!test_terms().given()) GTEST_SKIP() << "the linked objective declares no terms";
  for (const int M : {40, 100, 300}) {
    SCOPED_TRACE(M);
    // generated() fills the enumeration's fixed vectors; the problem is drawn
    // wider here, and its objective is the linked one at any M.
    SeparableProblem s;
    s.M = static_cast<std::int16_t>(M);
    SplitMix64 random(static_cast<std::uint64_t>(M));
    double low = 0, high = 0;
    for (int i = 1; i <= M; ++i) {
      const single lo = static_cast<single>(random.between(-50, 50)),
                   width = static_cast<single>(random.between(2, 300));
      s.LO.push_back(lo);
      s.HI.push_back(lo + width);
      s.K.push_back(1);
      low += lo;
      high += lo + width;
    }
    // Whole bounds and a whole total: even at M = 300 the sums stay within 105000, which a single
    // holds exactly. Lying 40 % of the way across, the balance can always be met.
    s.TOTAL = static_cast<single>(std::round(low + 0.4 * (high - low)));
    s.terms = test_terms();
    s.faithful = false;
    const SeparableResult r = bounded_vertex_search(s, 1);
    ASSERT_EQ(r.outcome, SeparableOutcome::kComplete);
    ASSERT_TRUE(r.found);
    EXPECT_GE(r.gap, 0);
    // Here the gap need not be 0 as it must against the enumeration; it may be as large as the
    // margin, which the next check requires to be positive.
    EXPECT_LE(r.gap, r.margin);
    EXPECT_GT(r.margin, 0);
    // The answer is a vertex of the problem and its value the objective's.
    std::vector<single> x(r.point.size());
    int inside = 0;
    for (std::size_t e = 0; e < x.size(); ++e) {
      // The point is in scaled units, but with each K equal to 1 it is also the x the objective
      // takes.
      x[e] = r.point[e];
      if (r.point[e] != s.LO[e] && r.point[e] != s.HI[e]) ++inside;
    }
    // With a single balance equation, a vertex of the box has at most one variable strictly
    // between its bounds; two could be traded against each other.
    EXPECT_LE(inside, 1);
    EXPECT_EQ(r.value, test_objective_of_any_size(x));
  }
}

TEST(BoundedVertexSearch, AStopGivesTheBestVertexSoFarWithItsBound) {
  if (!test_terms().given()) GTEST_SKIP() << "the linked objective declares no terms";
  const VertexProblem p = generated(Kind::kWide, 12, 5);
  // Already set when the search is called, so it has to return with no node opened and no vertex
  // found.
  std::atomic<bool> stop{true};
  const SeparableResult before = bounded_vertex_search(separable_problem(p, test_terms()), 1, &stop);
  EXPECT_EQ(before.outcome, SeparableOutcome::kStopped);
  EXPECT_FALSE(before.found);
  EXPECT_EQ(before.nodes, 0u);

  // Subset sum: max of x^2 - x on [0, 1]^M with the balance sum w(i) x(i) = W,
  // every vertex 0: no node can be pruned, and the stop comes first.
  SeparableProblem hard;
  hard.M = 24;
  for (int i = 1; i <= hard.M; ++i) {
    hard.LO.push_back(0);
    hard.HI.push_back(static_cast<single>(i));  // y = i x
    hard.K.push_back(static_cast<single>(i));
  }
  // Half of 1 + 2 + ... + 24 = 300, a total that very many subsets of the weights reach.
  hard.TOTAL = 150;
  hard.terms.function = [](int, int, single x, void*) { return to_single(wide(x) * wide(x) - wide(x)); };
  hard.objective.function = [](ArgSupplier& args, void*) {
    const int n = to_int16(wide(args.NEXT_ARG()));
    single sum = 0;
    for (int i = 1; i <= n; ++i) {
      const ext x = wide(args.NEXT_ARG());
      // Each term is rounded to single before it is added, just as the term function returns it;
      // otherwise the sum could differ from that of the declared terms.
      sum = to_single(wide(sum) + wide(to_single(x * x - x)));
    }
    return sum;
  };
  std::atomic<bool> later{false};
  std::thread timer([&] {
    // The search has to outlast this wait and find a vertex within it, or the checks on the
    // stopped run fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    later = true;
  });
  const SeparableResult stopped = bounded_vertex_search(hard, 2, &later);
  // Joined before the assertions: an ASSERT that returned with the thread still joinable would end
  // the whole program.
  timer.join();
  ASSERT_EQ(stopped.outcome, SeparableOutcome::kStopped);
  ASSERT_TRUE(stopped.found);
  EXPECT_GT(stopped.nodes, 0u);
  // A stopped run proves less, but its bound must still lie on or above the best value found.
  EXPECT_GE(stopped.bound, wide(stopped.value));
  EXPECT_EQ(stopped.gap, stopped.bound - wide(stopped.value));
}

single negative_square(int, int, single x, void*) { return to_single(-wide(x) * wide(x)); }
// Only term 2 faults, so the problem needs at least two variables; infinite_term needs three, and
// an x(3) above 1.
single nan_term(int, int i, single x, void*) { return i == 2 ? std::numeric_limits<single>::quiet_NaN() : x; }
single infinite_term(int, int i, single x, void*) {
  return i == 3 && x > 1 ? std::numeric_limits<single>::infinity() : x;
}
single one_term_off(int n, int i, single x, void*) {
  return to_single(wide(OBJECTIVE_TERM(n, i, x)) + (i == 2 ? 1 : 0));
}

TEST(BoundedVertexSearch, RefusesATermThatIsNotConvexNamingItAndThePoints) {
  VertexProblem p = generated(Kind::kWide, 4, 1);
  const SeparableResult r = bounded_vertex_search(separable_problem(p, ObjectiveTerms{negative_square, nullptr}), 1);
  EXPECT_EQ(r.outcome, SeparableOutcome::kNotConvex);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.vertices, 0u);
  // Each term is concave here, and the first one is the one named.
  EXPECT_EQ(r.convexity.term, 1);
  EXPECT_LT(r.convexity.a, r.convexity.m);
  EXPECT_LT(r.convexity.m, r.convexity.b);
  // The reported middle point must lie above the chord between the outer two. For -x^2 at 0, 1 and
  // 2 the values are 0, -1 and -4, the chord at 1 is -2, and -1 > -2 shows the breach.
  EXPECT_GT(r.convexity.value_m, r.convexity.value_a + (r.convexity.value_b - r.convexity.value_a) *
                                                           (r.convexity.m - r.convexity.a) /
                                                           (r.convexity.b - r.convexity.a));
}

// Off by 1 only at the ends of every interval, where the box's random
// points never fall: only the check at the vertices finds it.
single off_at_the_ends(int n, int i, single x, void* context) {
  const VertexProblem& p = *static_cast<const VertexProblem*>(context);
  // An exact comparison, which hits only if x is the very single that this division gives. The
  // context is the caller's problem and must outlive the search.
  const bool end = x == p.LO(i) / p.K(i) || x == p.HI(i) / p.K(i);
  return to_single(wide(OBJECTIVE_TERM(n, i, x)) + (end ? 1 : 0));
}

TEST(BoundedVertexSearch, RefusesTermsThatDoNotSumToTheObjective) {
  if (!test_terms().given()) GTEST_SKIP() << "the linked objective declares no terms";
  VertexProblem p = generated(Kind::kWide, 6, 2);
  // LO, HI and TOTAL are in scaled units, so resetting K leaves the balance as feasible as before
  // and only changes which x each y stands for.
  for (int i = 1; i <= p.M; ++i) p.K(i) = 1;  // the ends unscaled exactly
  struct Case {
    const char* what;
    ObjectiveTerms terms;
    bool before_the_search;
  };
  const Case cases[] = {
      {"a term off everywhere", ObjectiveTerms{one_term_off, nullptr}, true},
      {"terms off at the vertices only", ObjectiveTerms{off_at_the_ends, &p}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SeparableResult r = bounded_vertex_search(separable_problem(p, c.terms), 1);
    EXPECT_EQ(r.outcome, SeparableOutcome::kTermsDoNotSum);
    EXPECT_FALSE(r.found);
    // The count of vertices evaluated tells the two stages apart: 0 means the mismatch was found
    // before the search began.
    EXPECT_EQ(r.vertices == 0, c.before_the_search);
    ASSERT_EQ(r.mismatch_x.size(), 6u);
    // The terms exceed the objective by at least 1, as each end that is off adds its own 1; 0.999
    // leaves room for rounding.
    EXPECT_GE(static_cast<double>(r.mismatch_sum - wide(r.mismatch_value)), 0.999);
  }
}

TEST(BoundedVertexSearch, ATermThatFaultsStopsTheRunInTheObjectiveModule) {
  const VertexProblem p = generated(Kind::kWide, 5, 4);
  for (const auto term : {nan_term, infinite_term}) {
    try {
      // Run on two threads, so a fault must reach the caller as a FatalStop wherever it arose. A
      // normal return falls through to the failure below.
      bounded_vertex_search(separable_problem(p, ObjectiveTerms{term, nullptr}), 2);
      ADD_FAILURE() << "no stop";
    } catch (const FatalStop& stop) {
      EXPECT_EQ(stop.reason, StopReason::kOverflow);
      EXPECT_EQ(stop.module, Module::kFunc);
    }
  }
}

// Sums of terms in single, in index order, as an objective of the supplier.
template <single (*Term)(int, int, single, void*)>
single sum_of(ArgSupplier& args, void*) {
  const int n = to_int16(wide(args.NEXT_ARG()));
  single sum = 0;
  // The term is a template argument because an objective has no parameter to receive it; each term
  // thus gets an objective of its own that sums it.
  for (int i = 1; i <= n; ++i) sum = to_single(wide(sum) + wide(Term(n, i, args.NEXT_ARG(), nullptr)));
  return sum;
}

// Floudas and Pardalos, problem 2.1, maximised as its negative: 50 x^2 - c x
// for x(1)..x(5) on [0, 1], and a slack x(6) on [0, 40] of term 0 that closes
// 20 x1 + 12 x2 + 11 x3 + 7 x4 + 4 x5 <= 40.
single floudas_pardalos_term(int, int i, single x, void*) {
  static const single kCost[] = {42, 44, 45, 47, 47.5f};
  // Tested before the table is read, which has entries for the first five variables only.
  if (i == 6) return 0;
  // At x = 1 the terms of variables 1, 2 and 4 are 50 - 42 = 8, 50 - 44 = 6 and 50 - 47 = 3,
  // together the optimum of 17.
  return to_single(50 * wide(x) * wide(x) - wide(kCost[i - 1]) * wide(x));
}
single subset_term(int, int, single x, void*) { return to_single(wide(x) * wide(x) - wide(x)); }

TEST(BoundedVertexSearch, FindsThePublishedOptima) {
  {
    // 17 at (1, 1, 0, 1, 0) with the slack 1 (in scaled units y = K x).
    VertexProblem p;
    p.M = 6;
    const single K[] = {20, 12, 11, 7, 4, 1};
    for (int i = 1; i <= 6; ++i) {
      p.K(i) = K[i - 1];
      p.LO(i) = 0;
      // An upper bound equal to K puts x = y / K on [0, 1]; the slack has K = 1 and keeps its own
      // range.
      p.HI(i) = i == 6 ? 40 : K[i - 1];
    }
    p.TOTAL = 40;
    p.objective.function = sum_of<floudas_pardalos_term>;
    const SeparableResult r =
        bounded_vertex_search(separable_problem(p, ObjectiveTerms{floudas_pardalos_term, nullptr}), 2);
    ASSERT_EQ(r.outcome, SeparableOutcome::kComplete);
    EXPECT_EQ(r.value, 17.0f);
    // The balance holds with the slack at 1: 20 + 12 + 7 + 1 = 40.
    const std::vector<single> y = {20, 12, 0, 7, 0, 1};
    EXPECT_EQ(r.point, y);
    expect_same_answer(r, enumerate_vertices(p, 0), p.M);
  }
  {
    // A planted subset sum of twenty weights: every vertex is 0, and every
    // one is evaluated.
    SplitMix64 random(20);
    VertexProblem p;
    p.M = 20;
    double W = 0;
    for (int i = 1; i <= 20; ++i) {
      p.K(i) = static_cast<single>(random.between(1, 1000));
      p.LO(i) = 0;
      p.HI(i) = p.K(i);
      // W is the sum of weights actually drawn, so at least one choice of bounds meets the balance
      // exactly and gives the value 0, the most these terms allow.
      if (random.unit() < 0.5) W += p.K(i);
    }
    p.TOTAL = static_cast<single>(W);
    p.objective.function = sum_of<subset_term>;
    const SeparableResult r = bounded_vertex_search(separable_problem(p, ObjectiveTerms{subset_term, nullptr}), 1);
    ASSERT_EQ(r.outcome, SeparableOutcome::kComplete);
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_EQ(r.gap, 0);
    double reached = 0;
    for (const single y : r.point) reached += y;
    // Whole weights summing to at most 20000 are exact in single and double alike, so equality is
    // a fair test.
    EXPECT_EQ(reached, W);
    expect_same_answer(r, enumerate_vertices(p, 0), p.M);
  }
}

std::unique_ptr<ObjectivePlugin> loaded(const char* path, int n) {
  std::string error;
  std::unique_ptr<ObjectivePlugin> plugin = ObjectivePlugin::load(path, error);
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. A failed load comes back as null, and the callers assert on that.
  EXPECT_EQ(error, "");
  if (plugin) plugin->start(n);
  return plugin;
}

TEST(BoundedVertexSearch, TakesThePluginsTermsAndGivesTheEnumerationsAnswer) {
  for (const Kind kind : {Kind::kWide, Kind::kMixedSignK, Kind::kTied}) {
    SCOPED_TRACE(kind_name(kind));
    VertexProblem p = generated(kind, 18, 11);
    const std::unique_ptr<ObjectivePlugin> plugin = loaded(PLUGIN_BOWL_TERMS, p.M);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->terms().given());
    // Objective and terms come from the same plugin, so the enumeration and the bounded search
    // work on one function.
    p.objective = plugin->objective();
    const BestVertex plain = enumerate_vertices(p, 0);
    expect_same_answer(bounded_vertex_search(separable_problem(p, plugin->terms()), 2), plain, p.M);
  }
}

TEST(BoundedVertexSearch, RefusesAPluginWhoseTermsBreakTheirRules) {
  VertexProblem p = generated(Kind::kWide, 6, 3);
  {
    const std::unique_ptr<ObjectivePlugin> plugin = loaded(PLUGIN_WRONG_TERMS, p.M);
    ASSERT_TRUE(plugin);
    // The problem outlives the plugin of this block; the next block gives it a new objective
    // before searching again.
    p.objective = plugin->objective();
    EXPECT_EQ(bounded_vertex_search(separable_problem(p, plugin->terms()), 1).outcome,
              SeparableOutcome::kTermsDoNotSum);
  }
  {
    const std::unique_ptr<ObjectivePlugin> plugin = loaded(PLUGIN_CONCAVE_TERMS, p.M);
    ASSERT_TRUE(plugin);
    p.objective = plugin->objective();
    const SeparableResult r = bounded_vertex_search(separable_problem(p, plugin->terms()), 1);
    EXPECT_EQ(r.outcome, SeparableOutcome::kNotConvex);
    EXPECT_EQ(r.convexity.term, 1);
  }
}

TEST(ObjectivePluginTerms, AreThoseThePluginExportsAndNoneWithoutTheSymbol) {
  std::string error;
  const std::unique_ptr<ObjectivePlugin> plain = ObjectivePlugin::load(PLUGIN_PLAIN, error);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->terms().given());
  const std::unique_ptr<ObjectivePlugin> plugin = ObjectivePlugin::load(PLUGIN_WRONG_TERMS, error);
  ASSERT_TRUE(plugin);
  const ObjectiveTerms terms = plugin->terms();
  ASSERT_TRUE(terms.given());
  // Called without start(): n is passed with each call, here n = 3, i = 2 and x = 1.5, along with
  // the context the plugin handed out.
  EXPECT_EQ(terms.function(3, 2, 1.5f, terms.context), 3.0f);
  const std::unique_ptr<ObjectivePlugin> bowl = ObjectivePlugin::load(PLUGIN_BOWL_TERMS, error);
  ASSERT_TRUE(bowl);
  EXPECT_EQ(bowl->terms().function(3, 2, 5.0f, bowl->terms().context), 9.0f);
}

}  // namespace
}  // namespace cutbox
