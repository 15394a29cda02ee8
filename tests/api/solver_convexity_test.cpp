// The convexity check through the public header: a concave bowl whose
// maximum lies inside the polytope is caught by solve() and solve_exact(),
// the test objective is not, and the check leaves the run's own answer and
// count as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "cutbox/files.h"
#include "cutbox/solver.h"
#include "tests/support/problem_text.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

// The worked example's polytope: x in [0,10] x [0,10] x [-5,5] with
// x1 + 2 x2 - x3 = 10; its best vertex for the bowl below is worth -31.25.
Problem worked_example() {
  Problem p;
  p.XMIN = {0, 0, -5};
  p.XMAX = {10, 10, 5};
  p.K = {1, 2, -1};
  p.A = 10;
  return p;
}

// Maximum 0 at (5, 2.5, 0), a point inside the polytope.
float bowl(std::span<const float> x) {
  const double d1 = x[0] - 5.0, d2 = x[1] - 2.5, d3 = x[2];
  return static_cast<float>(-(d1 * d1 + d2 * d2 + d3 * d3));
}

Control checking() {
  Control control;
  control.check_objective = true;
  return control;
}

void expect_the_bowl_caught(const Result& r) {
  ASSERT_EQ(r.status, Status::kSolved);
  EXPECT_TRUE(r.convexity_checked);
  EXPECT_FALSE(r.convex);
  EXPECT_GT(r.failed_pairs, 0u);
  EXPECT_GT(r.worst_violation, 0);
  EXPECT_TRUE(r.sample_better);
  EXPECT_EQ(r.FUNC_VALUE, -31.25f);  // the best vertex, 31.25 below the maximum
  EXPECT_GT(r.best_sample_value, r.FUNC_VALUE);
  ASSERT_EQ(r.best_sample_x.size(), 3u);
  EXPECT_EQ(r.best_sample_value, bowl(r.best_sample_x));
  // A point of the box on the balance (to a unit or two in the last place).
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(r.best_sample_x[i], worked_example().XMIN[i]);
    EXPECT_LE(r.best_sample_x[i], worked_example().XMAX[i]);
  }
  EXPECT_NEAR(r.best_sample_x[0] + 2.0 * r.best_sample_x[1] - r.best_sample_x[2], 10.0, 1e-5);
  EXPECT_EQ(r.check_evaluations, 96u);  // 32 pairs at M = 3
}

TEST(SolveConvexity, TheConcaveBowlIsCaughtBySolveAndSolveExact) {
  Problem p = worked_example();
  p.objective = bowl;
  const Result searched = solve(p, checking());
  expect_the_bowl_caught(searched);
  const Result enumerated = solve_exact(p, 2, checking());
  expect_the_bowl_caught(enumerated);
  // The samples do not depend on how the answer was found.
  EXPECT_EQ(searched.best_sample_x, enumerated.best_sample_x);
  EXPECT_EQ(searched.worst_violation, enumerated.worst_violation);
}

TEST(SolveConvexity, TheCheckLeavesTheAnswerAndItsCountAsTheyWere) {
  Problem p = worked_example();
  p.objective = bowl;
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "solve_exact" : "solve");
    const Result plain = exact ? solve_exact(p, 1) : solve(p);
    const Result checked = exact ? solve_exact(p, 1, checking()) : solve(p, checking());
    EXPECT_FALSE(plain.convexity_checked);
    EXPECT_TRUE(plain.best_sample_x.empty());
    EXPECT_EQ(checked.XOPT, plain.XOPT);
    EXPECT_EQ(checked.FUNC_VALUE, plain.FUNC_VALUE);
    EXPECT_EQ(checked.evaluations, plain.evaluations);
  }
}

TEST(SolveConvexity, SolveExactGivesTheSameCheckOnAnyNumberOfThreads) {
  Problem p = worked_example();
  p.objective = bowl;
  const Result one = solve_exact(p, 1, checking());
  for (const unsigned threads : {2u, 5u, 0u}) {
    SCOPED_TRACE(threads);
    const Result r = solve_exact(p, threads, checking());
    EXPECT_EQ(r.failed_pairs, one.failed_pairs);
    EXPECT_EQ(r.worst_violation, one.worst_violation);
    EXPECT_EQ(r.best_sample_x, one.best_sample_x);
    EXPECT_EQ(r.best_sample_value, one.best_sample_value);
  }
}

TEST(SolveConvexity, TheTestObjectivePasses) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "solve_exact" : "solve");
    const Result r = exact ? solve_exact(worked_example(), 0, checking()) : solve(worked_example(), checking());
    ASSERT_EQ(r.status, Status::kSolved);
    EXPECT_TRUE(r.convexity_checked);
    EXPECT_TRUE(r.convex);
    EXPECT_EQ(r.failed_pairs, 0u);
    EXPECT_FALSE(r.sample_better);
    EXPECT_LE(r.best_sample_value, r.FUNC_VALUE);
  }
}

TEST(SolveConvexity, AnObjectiveThatFailsAtASampleEndsTheRunInFunc) {
  // Finite at every vertex, infinite near the middle of the polytope.
  Problem p = worked_example();
  p.objective = [](std::span<const float> x) {
    return std::fabs(x[0] - 5) < 2 && std::fabs(x[2]) < 2 ? std::numeric_limits<float>::infinity() : x[0];
  };
  EXPECT_EQ(solve_exact(p, 1).status, Status::kSolved);
  const Result r = solve_exact(p, 1, checking());
  EXPECT_EQ(r.status, Status::kFatalStop);
  EXPECT_EQ(r.message, "Overflow in module FUNC     at address 0002:0006");
}

TEST(SolveFileConvexity, TheExactModeCarriesTheProgramsCheck) {
  testing::ScratchDir dir;
  const std::string problem = dir.path() + "/SYSIN.QPL";
  testing::write_file(problem, testing::worked_example_problem());
  FileRunOptions options;
  EXPECT_FALSE(solve_file(problem, dir.path() + "/RESULT.QPL", options).result.convexity_checked);
  options.exact = true;
  const Result r = solve_file(problem, dir.path() + "/RESULT.QPL", options).result;
  EXPECT_TRUE(r.convexity_checked);
  EXPECT_TRUE(r.convex);
  EXPECT_EQ(r.check_evaluations, 96u);  // 32 pairs at M = 3
  // The bounded search's six vertices and 16 points of its check of the
  // terms against the objective, and the final evaluation.
  EXPECT_EQ(r.evaluations, 23u);
  // The same samples as the library's own check.
  const Result direct = solve_exact(worked_example(), 1, checking());
  EXPECT_EQ(r.best_sample_x, direct.best_sample_x);
  EXPECT_EQ(r.best_sample_value, direct.best_sample_value);
}

}  // namespace
}  // namespace cutbox
