// Problem::batch_objective through the public header: solve_exact gives the
// answer, the value and the counts of the same objective point by point, on
// any number of threads; the single points go to the point objective or to
// a call of one row; the faults of a batch end the run as a point
// objective's do.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cutbox/solver.h"

namespace cutbox {
namespace {

// A weighted squared distance in float, the same at a point and in a row.
float distance(std::span<const float> x) {
  float s = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float d = x[i] - 0.25f * static_cast<float>(i % 5);
    s += d * d * (1.0f + 0.125f * static_cast<float>(i % 3));
  }
  return s;
}

// The distance row by row, counting the rows and the calls of one row.
struct Rows {
  std::atomic<std::uint64_t> rows{0};
  std::atomic<std::uint64_t> single_rows{0};
  BatchObjective objective() {
    return [this](std::span<const float> points, std::size_t dimension, std::span<float> values) {
      for (std::size_t r = 0; r < values.size(); ++r) values[r] = distance(points.subspan(r * dimension, dimension));
      rows += values.size();
      if (values.size() == 1) ++single_rows;
    };
  }
};

// M variables of 0..1 with the balance M / 2 + 0.5 and coefficients of 1 and -0.5.
Problem box(int M) {
  Problem p;
  for (int i = 0; i < M; ++i) {
    p.XMIN.push_back(0);
    p.XMAX.push_back(1);
    p.K.push_back(i % 3 == 2 ? -0.5f : 1.0f);
  }
  p.A = static_cast<float>(M / 2) + 0.5f;  // NOLINT(bugprone-integer-division): a whole half is meant
  return p;
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float f : v) b.push_back(std::bit_cast<std::uint32_t>(f));
  return b;
}

void expect_same(const Result& batch, const Result& point) {
  EXPECT_EQ(batch.status, point.status);
  EXPECT_EQ(bits(batch.XOPT), bits(point.XOPT));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(batch.FUNC_VALUE), std::bit_cast<std::uint32_t>(point.FUNC_VALUE));
  EXPECT_EQ(batch.evaluations, point.evaluations);
}

TEST(SolveExactBatch, GivesThePointByPointAnswerOnAnyNumberOfThreads) {
  for (int M : {1, 4, 13, 20}) {
    Problem point = box(M);
    point.objective = distance;
    Control control;
    control.check_objective = true;
    for (unsigned threads : {1u, 2u, 0u}) {
      SCOPED_TRACE(testing::Message() << "M " << M << ", threads " << threads);
      const Result one = solve_exact(point, threads, control);
      ASSERT_EQ(one.status, Status::kSolved);
      Rows rows;
      Problem batch = box(M);
      batch.batch_objective = rows.objective();
      const Result many = solve_exact(batch, threads, control);
      expect_same(many, one);
      // The vertices once each, the final point and the check's in rows of one.
      EXPECT_EQ(rows.rows.load(), one.evaluations + one.check_evaluations);
      EXPECT_GE(rows.single_rows.load(), 1u + one.check_evaluations);
      EXPECT_EQ(bits(many.best_sample_x), bits(one.best_sample_x));
      EXPECT_EQ(many.worst_violation, one.worst_violation);
      EXPECT_EQ(many.convex, one.convex);
    }
  }
}

TEST(SolveExactBatch, TheSinglePointsGoToThePointObjectiveWhenThereIsOne) {
  Problem p = box(13);
  std::atomic<std::uint64_t> point_calls{0};
  p.objective = [&point_calls](std::span<const float> x) {
    ++point_calls;
    return distance(x);
  };
  Rows rows;
  p.batch_objective = rows.objective();
  const Result r = solve_exact(p, 2);
  ASSERT_EQ(r.status, Status::kSolved);
  EXPECT_EQ(point_calls.load(), 1u) << "the final evaluation";
  EXPECT_EQ(rows.rows.load() + 1, r.evaluations);
  // solve() evaluates point by point: with only a batch objective, in rows of one.
  Problem search = box(5);
  Rows search_rows;
  search.batch_objective = search_rows.objective();
  Problem plain = box(5);
  plain.objective = distance;
  const Result s = solve(search);
  expect_same(s, solve(plain));
  EXPECT_EQ(search_rows.single_rows.load(), s.evaluations);
}

TEST(SolveExactBatch, AFaultOfTheBatchEndsTheRunAsAPointObjectivesWould) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string what;
    BatchObjective batch;
    Status status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"NaN",
       [nan](std::span<const float>, std::size_t, std::span<float> v) {
         for (float& f : v) f = 1;
         v[v.size() - 1] = nan;
       },
       Status::kFatalStop, "Overflow in module FUNC     at address 0002:0006"},
      {"no values", [](std::span<const float>, std::size_t, std::span<float>) {}, Status::kFatalStop,
       "Overflow in module FUNC     at address 0002:0006"},
      {"an exception",
       [](std::span<const float>, std::size_t, std::span<float>) { throw std::runtime_error("model diverged"); },
       Status::kException, "model diverged"},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", threads " << threads);
      Problem p = box(13);
      p.batch_objective = c.batch;
      const Result r = solve_exact(p, threads);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.message, c.message);
      EXPECT_TRUE(r.XOPT.empty());
    }
  }
}

}  // namespace
}  // namespace cutbox
