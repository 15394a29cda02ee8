// solve() with Control::threads: the search's support steps on several
// threads give the Result of one thread, field for field, an exception of
// the objective in a worker is kException with its message, as on one, and
// the evaluation limit and the best point's callback keep to the solving
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <thread>

#include "cutbox/solver.h"

namespace cutbox {
namespace {

// cutbox-make-problem 20 1 --delta-func .001
cutbox::Problem twenty_variables() {
  cutbox::Problem problem;
  problem.XMIN = {-7, -16, -11, -11, -50, -8, 37, -26, 19, 2, 39, 6, -11, -4, 16, 21, -50, 37, 37, -21};
  problem.XMAX = {-2.5f, 1.5f, 271,   44,  -32, 41,    309, 62.5f, 79,     11,
                  45,    67,   -6.5f, 147, 25,  32.5f, -47, 50,    334.5f, -6};
  problem.K = {1, 1, 1, 1, 1, 2, 1, -1, 1, 0.5f, 1, -1, -1, 2, 0.5f, 1, 1, 1, 0.5f, -1};
  problem.A = 353;
  return problem;
}

// 20 us of work: a worker that has to wake up still finds edges left in a
// cut, even on a loaded machine.
void spin() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// An objective slow enough for the threads on twenty variables, stopped
// after 5000 calls at the next safe point.
TEST(SolverThreads, SameResultOnAnyNumberOfThreads) {
  cutbox::Problem problem = twenty_variables();
  const std::thread::id solving_thread = std::this_thread::get_id();
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "objective throws far out" : "objective in range");
    std::atomic<std::uint64_t> calls{0};
    // Set on the solving thread between two cycles, so at the same point of
    // every run: from then on a point far outside the box throws.
    std::atomic<bool> armed{false};
    std::atomic<bool> off_solving_thread{false};
    problem.objective = [&](std::span<const float> x) {
      spin();
      if (std::this_thread::get_id() != solving_thread) off_solving_thread = true;
      calls.fetch_add(1);
      double sum = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (throws && armed && std::fabs(x[i]) > 1e3) throw std::runtime_error("diverged");
        sum += x[i] + x[i] * x[i] / static_cast<double>(i + 2);
      }
      return static_cast<float>(sum);
    };
    std::atomic<bool> stop{false};
    cutbox::Control control;
    control.stop = &stop;
    // The run on one thread arms and stops by its calls; the others, whose
    // climbs call the objective ahead of need as well, at the same progress
    // calls.
    bool reference = true;
    int progress_calls = 0, arm_at = 0, stop_at = 0;
    control.progress = [&](const Progress&) {
      ++progress_calls;
      if (reference && arm_at == 0 && calls.load() > 500) arm_at = progress_calls;
      if (reference && stop_at == 0 && calls.load() > 5000) stop_at = progress_calls;
      if (arm_at != 0 && progress_calls >= arm_at) armed = true;
      if (stop_at != 0 && progress_calls >= stop_at) stop = true;
    };
    const Result one = solve(problem, control);
    reference = false;
    EXPECT_FALSE(off_solving_thread);
    EXPECT_EQ(one.status, throws ? Status::kException : Status::kStopped);
    for (const unsigned threads : {2u, 0u}) {
      SCOPED_TRACE(threads == 0 ? "one thread per core" : "2 threads");
      control.threads = threads;
      calls = 0;
      progress_calls = 0;
      armed = false;
      stop = false;
      off_solving_thread = false;
      const Result many = solve(problem, control);
      EXPECT_TRUE(off_solving_thread);
      EXPECT_EQ(one.status, many.status);
      EXPECT_EQ(one.message, many.message);
      EXPECT_EQ(one.XOPT, many.XOPT);
      EXPECT_EQ(one.FUNC_VALUE, many.FUNC_VALUE);
      EXPECT_EQ(one.RECURSIONS, many.RECURSIONS);
      EXPECT_EQ(one.DEPTH, many.DEPTH);
      EXPECT_EQ(one.SUPPORT_FAILURES, many.SUPPORT_FAILURES);
      EXPECT_EQ(one.evaluations, many.evaluations);
      EXPECT_EQ(one.warnings, many.warnings);
    }
  }
}

// The evaluation limit and the best point's callback while the support
// steps evaluate on other threads: the limit is held on the solving thread,
// where the callback is called too.
TEST(SolverThreads, EvaluationLimitAndBestPointOnSeveralThreads) {
  cutbox::Problem problem = twenty_variables();
  problem.objective = [](std::span<const float> x) {
    spin();
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] + x[i] * x[i] / static_cast<double>(i + 2);
    return static_cast<float>(sum);
  };
  const std::thread::id solving_thread = std::this_thread::get_id();
  for (const unsigned threads : {1u, 2u, 0u}) {
    SCOPED_TRACE(threads);
    bool off_solving_thread = false;
    int best_points = 0;
    cutbox::Control control;
    control.threads = threads;
    control.max_evaluations = 3000;
    control.best_point_interval = 0;
    control.best_point = [&](const BestPoint&) {
      ++best_points;
      if (std::this_thread::get_id() != solving_thread) off_solving_thread = true;
    };
    const Result r = solve(problem, control);
    ASSERT_EQ(r.status, Status::kStopped) << r.message;
    EXPECT_TRUE(r.evaluation_limit_reached);
    // The limit and the final evaluation; on several threads also what the
    // support steps evaluated meanwhile.
    if (threads == 1) {
      EXPECT_EQ(r.evaluations, 3001u);
    } else {
      EXPECT_GE(r.evaluations, 3001u);
    }
    EXPECT_GT(best_points, 0);
    EXPECT_FALSE(off_solving_thread);
  }
}

}  // namespace
}  // namespace cutbox
