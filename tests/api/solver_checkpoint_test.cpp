// solve_exact with a checkpoint through the public header: calls stopped
// and resumed end with the answer and counts of one call that never was,
// and a checkpoint of another objective is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cutbox/solver.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

float distance(std::span<const float> x) {
  float s = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float d = x[i] - 0.5f * static_cast<float>(i % 4);
    s += d * d;
  }
  return s;
}

// Sixteen variables on [-1, 2], the balance 8: thousands of vertices.
Problem sixteen_variables() {
  Problem p;
  p.XMIN.assign(16, -1);
  p.XMAX.assign(16, 2);
  p.K.assign(16, 1);
  p.XMAX[3] = 2.5f;
  p.A = 8;
  p.objective = distance;
  return p;
}

TEST(SolverCheckpoint, CallsStoppedAndResumedGiveTheWholeAnswer) {
  const testing::ScratchDir dir;
  const Problem problem = sixteen_variables();
  const Result whole = solve_exact(problem, 2);
  ASSERT_EQ(whole.status, Status::kSolved);

  Control control;
  control.checkpoint = dir.path() + "/run.ckpt";
  control.checkpoint_objective = "distance";
  std::atomic<bool> stop{false};
  control.stop = &stop;
  Result last;
  int calls = 0;
  do {
    // Each call stops after a share of the vertices.
    std::atomic<std::uint64_t> seen{0};
    Problem counted = problem;
    counted.objective = [&](std::span<const float> x) {
      if (++seen == whole.evaluations / 4) stop = true;
      return distance(x);
    };
    stop = false;
    last = solve_exact(counted, 2, control);
    ++calls;
    EXPECT_EQ(last.resumed, calls > 1);
  } while (last.status == Status::kStopped && calls < 50);
  ASSERT_EQ(last.status, Status::kSolved) << last.message;
  EXPECT_GE(calls, 3);
  EXPECT_EQ(last.XOPT, whole.XOPT);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(last.FUNC_VALUE), std::bit_cast<std::uint32_t>(whole.FUNC_VALUE));

  Control other = control;
  other.checkpoint_objective = "another";
  const Result refused = solve_exact(problem, 2, other);
  EXPECT_EQ(refused.status, Status::kInvalidProblem);
  EXPECT_EQ(refused.message, "the checkpoint '" + control.checkpoint + "' is of another objective");
  Problem moved = problem;
  moved.A = 7;
  const Result other_problem = solve_exact(moved, 2, control);
  EXPECT_EQ(other_problem.message, "the checkpoint '" + control.checkpoint + "' is of another problem");
}

}  // namespace
}  // namespace cutbox
