// The exact vertex enumeration: the answer, its tie rule and its independence
// of the number of threads.
#include "search/vertex_enumeration.h"

#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace cutbox
