// The search against the truth: generated problems of 2 to 10 variables run
// through the whole program (problem file, scaling, EXPLORE, the balance
// repair), and the answer compared with the best of all vertices.  The test
// objective is convex, so the best vertex is the maximum over the polytope.
//
// The search is not exact (boxes narrower than DELTA1 are dropped; the level
// of the cuts is CRITERION + DELTA_FUNC; a point off the balance can hold the
// record until the repair lowers its value), so only what every run must
// meet is asserted; the gaps are measured and printed as the table kept in
// docs/accuracy.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/program_run.h"
#include "search/vertex_enumeration.h"
#include "tests/support/in_process_run.h"
#include "tests/support/problem_text.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::problem_text;

struct Generated : testing::Problem {
  int M = 0;
};

// Integer bounds in -5..5 of width 1 to `max_width`, coefficients from
// {1, 2, -1, 0.5} (their products with the bounds are exact), and a balance
// between the extreme sums of the scaled box.
Generated generate(std::mt19937& random, int M, int max_width) {
  const float coefficients[] = {1, 1, 2, -1, 0.5f};
  Generated g;
  g.M = M;
  float low = 0, high = 0;
  for (int i = 0; i < M; ++i) {
    const float lo = static_cast<float>(static_cast<int>(random() % 5));
    const float hi = lo + static_cast<float>(1 + random() % static_cast<unsigned>(max_width));
    const float k = coefficients[random() % 5];
    g.XMIN.push_back(lo);
    g.XMAX.push_back(hi);
    g.K.push_back(k);
    low += std::min(k * lo, k * hi);
    high += std::max(k * lo, k * hi);
  }
  const double share = 0.15 + 0.7 * static_cast<double>(random() % 1000) / 1000.0;
  g.A = static_cast<float>(std::floor(low + share * (high - low)));
  return g;
}

// What one run of the program gives, read from its state at the end.
struct Answer {
  bool complete = false;
  VertexProblem scaled;    // the box the search was given
  RunVector<single> XOPT;  // repaired and unscaled
  single FUNC_VALUE = 0;   // at the repaired point
  single OPT_VALUE = 0;    // the search's own value of its point
};

Answer run_program_on(const Generated& g) {
  testing::InProcessRun program;
  program.write_problem(problem_text(g));
  ProgramEnvironment& env = program.env;
  Answer answer;
  RunState* live = nullptr;
  // The driver's own search; the run's state is kept in view so that the
  // screen's settling at the end (after the report) can read the answer.
  env.ports.search = [&](RunState& run, SearchControl& control) {
    live = &run;
    answer.scaled.M = run.M;
    copy_elements(answer.scaled.LO, run.XMIN, run.M);
    copy_elements(answer.scaled.HI, run.XMAX, run.M);
    copy_elements(answer.scaled.K, run.K, run.M);
    answer.scaled.TOTAL = run.A;
    search_whole_box(run, control);
    answer.OPT_VALUE = run.OPT_VALUE;
  };
  env.ports.settle_screen = [&] {
    if (live == nullptr) return;
    answer.complete = !live->FINISHED_TEXT.empty();
    answer.XOPT = live->XOPT;
    answer.FUNC_VALUE = live->FUNC_VALUE;
  };
  program.run_program();
  return answer;
}

// Rounding of the objective's single-precision sum at the values met here
// (up to a few hundred): a few units of the last place.
single value_rounding(single value) {
  const single magnitude = std::fabs(value);
  return 8 * (std::nextafter(magnitude, 2 * magnitude + 1) - magnitude);
}

// The answer of one run against the best vertex; the gap is the best
// vertex's value minus the reported FUNC_VALUE.
double check_answer(const Generated& g, int* records_above_best) {
  SCOPED_TRACE(problem_text(g));
  const Answer answer = run_program_on(g);
  EXPECT_TRUE(answer.complete);
  const BestVertex best = enumerate_vertices(answer.scaled, 1);
  EXPECT_TRUE(best.found);

  // The repaired point lies in the box and on the balance, to rounding: the
  // repair closes the balance in double and stores a single.
  ext balance = 0;
  for (int i = 1; i <= g.M; ++i) {
    const std::size_t k = static_cast<std::size_t>(i - 1);
    const ext x = wide(answer.XOPT(i));
    const ext slack = 1e-6L * (1 + std::fabs(x));
    EXPECT_GE(x, wide(g.XMIN[k]) - slack) << i;
    EXPECT_LE(x, wide(g.XMAX[k]) + slack) << i;
    balance += wide(g.K[k]) * x;
  }
  EXPECT_NEAR(static_cast<double>(balance), g.A, 1e-5 * (1 + std::fabs(g.A)));

  // Never better than the maximum over the polytope, beyond rounding.
  EXPECT_LE(answer.FUNC_VALUE, best.value + value_rounding(best.value));
  if (answer.OPT_VALUE > best.value) ++*records_above_best;
  return static_cast<double>(wide(best.value) - wide(answer.FUNC_VALUE));
}

struct GapTable {
  std::string label;
  double DELTA_FUNC;
  std::vector<double> gaps;
  int records_above_best = 0;
  void print() const {
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    const auto within = std::count_if(gaps.begin(), gaps.end(), [this](double gap) { return gap <= DELTA_FUNC; });
    std::printf("| %s | %zu | %.3g | %.3g | %.0f %% | %d |\n", label.c_str(), n, sorted.back(), median,
                100.0 * static_cast<double>(within) / static_cast<double>(n), records_above_best);
  }
};

TEST(SearchAgainstVertices, AnswerIsFeasibleAndNeverAboveTheBestVertex) {
  struct Group {
    int M;
    int problems;
    int max_width;
  };
  // Narrower boxes for the larger problems keep the run short.
  const Group groups[] = {{2, 5, 8}, {3, 5, 8}, {4, 5, 8}, {5, 5, 8}, {6, 5, 8},
                          {7, 5, 8}, {8, 5, 6}, {9, 5, 6}, {10, 5, 6}};
  std::mt19937 random(20240321);
  std::vector<Generated> problems;
  for (const Group& group : groups)
    for (int n = 0; n < group.problems; ++n) problems.push_back(generate(random, group.M, group.max_width));

  // The same problems at the example's tolerances and at coarser ones.
  struct Tolerances {
    float DELTA1, DELTA_FUNC;
  };
  const Tolerances settings[] = {{0.01f, 0.001f}, {0.1f, 0.01f}, {0.3f, 0.1f}};
  std::printf(
      "| DELTA1, DELTA_FUNC | problems | max gap | median gap | share within DELTA_FUNC | "
      "records above the best vertex |\n|---|---|---|---|---|---|\n");
  for (const Tolerances& t : settings) {
    char label[40];
    std::snprintf(label, sizeof label, "%g, %g", static_cast<double>(t.DELTA1), static_cast<double>(t.DELTA_FUNC));
    GapTable table{label, t.DELTA_FUNC, {}, 0};
    for (Generated g : problems) {
      g.DELTA1 = t.DELTA1;
      g.DELTA_FUNC = t.DELTA_FUNC;
      table.gaps.push_back(check_answer(g, &table.records_above_best));
    }
    table.print();
  }
}

TEST(SearchAgainstVertices, RecordOffTheBalanceIsRepairedBelowTheBestVertex) {
  // Ten variables where the search's record, a point the rib scan left off the
  // balance, stands above the best vertex; the repair brings the reported
  // value below it (by more than DELTA_FUNC).
  Generated g;
  g.M = 10;
  g.XMIN = {0, 4, 3, 1, 4, 3, 1, 3, 2, 2};
  g.XMAX = {6, 7, 5, 7, 5, 7, 7, 4, 6, 7};
  g.K = std::vector<float>(10, 1);
  g.A = 42;
  int records_above_best = 0;
  const double gap = check_answer(g, &records_above_best);
  EXPECT_EQ(records_above_best, 1);
  EXPECT_GT(gap, 0.001);
  std::printf("gap %.6g\n", gap);
}

}  // namespace
}  // namespace cutbox
