// The box exploration on small problems: its three ways out, the LEVEL,
// DEPTH and RECURSIONS protocol as the level bar shows it, the best point set
// on entry, the split's choice of axis and halves, and the cut put back after
// each recursive call.  EXPLORE's locals are its own; the tests watch the
// progress screen (every redraw of the level bar), the shared state at those
// moments, and the objective's evaluation count.
#include "search/explore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "search/box_reduce.h"
#include "search/cut.h"
#include "search/feasible_start.h"
#include "search/linear_max.h"
#include "search/rib_scan.h"
#include "tests/support/recording_search_display.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::ExploredShare;
using testing::singles;

// A problem with K = 1, so that its box is already the scaled box.
struct SearchProblem {
  std::vector<single> lo, hi;
  single A = 0;
  single DELTA1 = 0.01f;
  single DELTA_FUNC = 0.001f;
  single DELTA2 = 0.05f;
};

// One level bar shown and what the search's shared state held then.
struct LevelBar {
  std::int16_t shown = 0;  // the level the bar was drawn for
  std::int16_t LEVEL = 0;
  single RECURSIONS = 0, DEPTH = 0;
  std::uint64_t evaluations = 0;
  SingleVector SUB_LO, SUB_HI;
  DoubleVector CUT;
  std::vector<DoubleVector> LEVEL_CUT;
  std::vector<ExploredShare> shares;  // the explored shares shown before it
};

// Sees everything the search shows; at each level bar, the shared state.
class LevelBarSpy {
 public:
  LevelBarSpy(testing::RecordingSearchDisplay& display, const RunState& run) : display_(display), run_(run) {
    display_.on_level_bar = [this](std::int16_t LEVEL) {
      LevelBar b;
      b.shown = LEVEL;
      b.LEVEL = run_.LEVEL;
      b.RECURSIONS = run_.RECURSIONS;
      b.DEPTH = run_.DEPTH;
      b.evaluations = run_.objective_link.evaluations;
      b.SUB_LO = run_.SUB_LO;
      b.SUB_HI = run_.SUB_HI;
      b.CUT = run_.CUT;
      b.LEVEL_CUT = run_.LEVEL_CUT;
      b.shares = display_.shares;
      bars.push_back(b);
    };
  }

  std::vector<LevelBar> bars;

 private:
  testing::RecordingSearchDisplay& display_;
  const RunState& run_;
};

// A run prepared as the driver prepares its call of EXPLORE.
class ExploreRun {
 public:
  explicit ExploreRun(const SearchProblem& p) : spy(display, run) {
    run.display = &display;
    run.N = run.M = static_cast<std::int16_t>(p.lo.size());
    for (int i = 1; i <= run.M; ++i) {
      run.XMIN(i) = p.lo[static_cast<std::size_t>(i - 1)];
      run.XMAX(i) = p.hi[static_cast<std::size_t>(i - 1)];
      run.K(i) = 1;
    }
    run.A = p.A;
    run.DELTA1 = p.DELTA1;
    run.DELTA_FUNC = p.DELTA_FUNC;
    run.DELTA2 = p.DELTA2;
    // STEP and the statistics' start values, as the driver sets them.
    prepare_search(run);
    copy_elements(LO, run.XMIN, run.M);
    copy_elements(HI, run.XMAX, run.M);
  }
  ExploreRun(const ExploreRun&) = delete;
  ExploreRun& operator=(const ExploreRun&) = delete;

  void explore() { EXPLORE(run, run.OPT_VALUE, XOPT, run.OPT_BASIS, LO, HI, run.A, run.EXPLORED); }

  RunState run;
  SingleVector LO, HI, XOPT;  // the search's own vectors of the run's box and answer
  testing::RecordingSearchDisplay display;
  LevelBarSpy spy;
};

// The entry and the first cycle of EXPLORE on the whole box, step by step
// with the procedures it calls: what the test's problem makes of them.
struct FirstCycle {
  single FOUND_VALUE = 0;
  single CUT_MAX = 0;
  std::string status = "not reduced";
  single REDUCTION = 0;
  std::uint64_t evaluations = 0;
};

FirstCycle first_cycle(const SearchProblem& p) {
  ExploreRun r(p);
  RunState& run = r.run;
  FirstCycle c;
  run.LEVEL = 0;
  SingleVector VERTEX;
  std::int16_t BASIS = 0;
  FEASIBLE_START(run, VERTEX, BASIS, r.LO, r.HI, run.A);
  RIB_SCAN(run, VERTEX, BASIS, c.FOUND_VALUE, r.LO, r.HI, run.A, "FUNC");
  if (c.FOUND_VALUE > run.CRITERION) run.CRITERION = c.FOUND_VALUE;
  build_cut(run, VERTEX, BASIS, r.LO, r.HI);
  std::int16_t REL_BASIS = 0;
  relative_box(run, VERTEX, BASIS, r.LO, r.HI, REL_BASIS);
  LINEAR_MAX(run, run.REL_X, REL_BASIS, c.CUT_MAX, run.REL_LO, run.REL_HI, 0, 1e38f);
  c.evaluations = run.objective_link.evaluations;
  if (c.CUT_MAX > 1) {
    std::string_view status;
    BOX_REDUCE(run, run.REL_LO, run.REL_HI, status, c.REDUCTION);
    c.status = std::string(status);
  }
  return c;
}

void expect_point(const SingleVector& actual, const SingleVector& expected, int M) {
  for (int i = 1; i <= M; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual(i), expected(i));
  }
}

// Problems that recurse at least two levels deep.
const SearchProblem kDeepProblems[] = {
    {{1, 4, 2, 3}, {6, 8, 7, 7}, 19},
    {{0, 3, 4, 4, 1}, {1, 4, 5, 5, 2}, 15},
    {{1, 3, 2, 3}, {3, 9, 5, 8}, 17, 0.3f},
};

// --- The three ways out ---------------------------------------------------

TEST(ExploreExits, ReturnsAfterOneCycleWhenTheBoxLiesOnTheVertexSideOfItsCut) {
  struct Case {
    SearchProblem problem;
    SingleVector best;
    single value;
    std::int16_t basis;
  };
  const Case cases[] = {
      // One variable: no edge, CUT = 0, so the cut's maximum is 0.
      {{{0}, {10}, 3}, singles({3}), 12.0f, 1},
      // x1 + x2 = 4 in [0,4]^2: the climb ends at (4, 0) with f = 8 + 16/2 = 16;
      // its one edge (-4, 4) is stretched to 1.03125 times its length, past the
      // far vertex, so the cut's maximum over the box is 1/1.03125 < 1.
      {{{0, 0}, {4, 4}, 4}, singles({4, 0}), 16.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem.lo.size());
    const FirstCycle cycle = first_cycle(c.problem);
    ASSERT_LE(cycle.CUT_MAX, 1.0f);
    ExploreRun r(c.problem);
    r.explore();
    EXPECT_EQ(r.run.OPT_VALUE, c.value);
    expect_point(r.XOPT, c.best, r.run.M);
    EXPECT_EQ(r.run.OPT_BASIS, c.basis);
    EXPECT_EQ(r.run.CRITERION, c.value);
    EXPECT_EQ(r.run.LEVEL, 0);
    EXPECT_EQ(r.run.RECURSIONS, 0);
    EXPECT_EQ(r.run.DEPTH, 0);
    EXPECT_EQ(r.spy.bars.size(), 1u);
    // Nothing after the first cycle: not one objective evaluation more.
    EXPECT_EQ(r.run.objective_link.evaluations, cycle.evaluations);
  }
}

TEST(ExploreExits, CountsTheObjectiveCallsOfOneCycle) {
  // [0,4]^2, x1 + x2 = 4: the climb evaluates the start (0, 4), the rib to
  // (4, 0) (taken), the rib back (refused) and the end point; the rib scan adds
  // two slopes and the final value; the support step tries 1, doubles to 2,
  // and halves six times (1.5, 1.25, 1.125, 1.0625, 1.03125, 1.046875).
  ExploreRun r({{0, 0}, {4, 4}, 4});
  r.explore();
  EXPECT_EQ(r.run.objective_link.evaluations, 4u + 3u + 8u);
}

TEST(ExploreExits, ReturnsWhenTheFirstReductionLeavesNothingToExplore) {
  // x1 in [1,7], x2 in [0,3], x3 in [4,5], sum 7, DELTA1 = 0.1.  The best
  // vertex is (2, 0, 5), f = 6 + 4/3 + 5 + sqrt(3) 25/3 = 26.767...; the
  // part of the box beyond its cut is narrower than 3 STEP in x1.
  const SearchProblem p{{1, 0, 4}, {7, 3, 5}, 7, 0.1f};
  const FirstCycle cycle = first_cycle(p);
  ASSERT_GT(cycle.CUT_MAX, 1.0f);
  ASSERT_EQ(cycle.status, "OUT");
  ExploreRun r(p);
  r.explore();
  EXPECT_EQ(r.run.OPT_VALUE, 26.7670898f);
  expect_point(r.XOPT, singles({2, 0, 5}), 3);
  EXPECT_EQ(r.run.OPT_BASIS, 1);
  EXPECT_EQ(r.run.RECURSIONS, 0);
  EXPECT_EQ(r.run.DEPTH, 0);
  EXPECT_EQ(r.run.LEVEL, 0);
  EXPECT_EQ(r.spy.bars.size(), 1u);
  EXPECT_EQ(r.run.objective_link.evaluations, cycle.evaluations);
}

TEST(ExploreExits, ReturnsWhenTheKeptHalfIsDroppedAfterTheDescent) {
  // After its last recursive call the top-level call reduces its kept half,
  // finds it "OUT" and returns: no new vertex, so no objective evaluation
  // after the last redraw of the level bar (which shows level 0 again).
  ExploreRun r({{1, 3, 2, 3}, {3, 9, 5, 8}, 17, 0.3f});
  r.explore();
  ASSERT_GE(r.run.RECURSIONS, 1);
  ASSERT_GE(r.spy.bars.size(), 3u);
  const LevelBar& last = r.spy.bars.back();
  EXPECT_EQ(last.LEVEL, 0);
  EXPECT_EQ(last.shown, 0);
  EXPECT_EQ(r.spy.bars[r.spy.bars.size() - 2].LEVEL, 1);
  EXPECT_EQ(r.run.objective_link.evaluations, last.evaluations);
}

// --- LEVEL, DEPTH and RECURSIONS ------------------------------------------

TEST(ExploreLevels, LevelBarFollowsEveryEntryAndReturnAndTheCountsAgree) {
  for (const SearchProblem& p : kDeepProblems) {
    SCOPED_TRACE(p.A);
    ExploreRun r(p);
    r.explore();
    const std::vector<LevelBar>& bars = r.spy.bars;
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.front().LEVEL, 0);
    EXPECT_EQ(bars.front().RECURSIONS, 0);
    EXPECT_EQ(bars.front().DEPTH, 0);
    int entries = 0, deepest = 0;
    for (std::size_t k = 0; k < bars.size(); ++k) {
      SCOPED_TRACE(k);
      const LevelBar& b = bars[k];
      EXPECT_EQ(b.shown, b.LEVEL);
      if (k > 0) {
        const int step = b.LEVEL - bars[k - 1].LEVEL;
        ASSERT_TRUE(step == 1 || step == -1) << step;
        if (step == 1) ++entries;
      }
      deepest = std::max(deepest, static_cast<int>(b.LEVEL));
      // RECURSIONS counts the entries below the top, DEPTH the deepest level so far.
      EXPECT_EQ(b.RECURSIONS, entries);
      EXPECT_EQ(b.DEPTH, deepest);
    }
    EXPECT_EQ(bars.back().LEVEL, 0);
    EXPECT_EQ(r.run.LEVEL, 0);
    EXPECT_EQ(r.run.RECURSIONS, entries);
    EXPECT_EQ(r.run.DEPTH, deepest);
    EXPECT_GE(entries, 2);
    EXPECT_GE(deepest, 2);
  }
}

TEST(ExploreLevels, BestValueIsSetOnEntryEvenBelowTheCriterion) {
  // A criterion above every value of the box: the support steps run far out,
  // the first cut leaves nothing, and the call returns the climb's vertex.
  ExploreRun r({{0, 0}, {4, 4}, 4});
  r.run.CRITERION = 1000;
  r.run.OPT_VALUE = -7;
  r.explore();
  EXPECT_EQ(r.run.OPT_VALUE, 16.0f);
  expect_point(r.XOPT, singles({4, 0}), 2);
  EXPECT_EQ(r.run.OPT_BASIS, 1);
  EXPECT_EQ(r.run.CRITERION, 1000.0f);
  EXPECT_EQ(r.run.RECURSIONS, 0);
}

// --- The split ------------------------------------------------------------

TEST(ExploreSplit, HalvesTheChosenAxisAndDescendsIntoTheHalfThatKeepsMore) {
  // In each problem the first cut shrinks nothing (REDUCTION 0), so the first
  // split halves the whole box; the child's box shows the axis and the half.
  // Each half is scored by its volume after the reduction by the cut; the
  // half that keeps the least stays, the other is explored by recursion.
  struct Case {
    const char* what;
    SearchProblem problem;
    SingleVector child_lo, child_hi;
  };
  const Case cases[] = {
      // Widths (2, 3, 3, 6): only axis 4 is tried; its lower half keeps
      // 43.37 of 54, its upper half all 54.  (Among all axes the lower half of
      // axis 2 would keep the least, 34.65.)
      {"one widest axis", {{3, 3, 1, 3}, {5, 6, 4, 9}, 18}, singles({3, 3, 1, 6}), singles({5, 6, 4, 9})},
      // Widths (4, 2, 6, 6): axes 3 and 4 are the widest, the first is tried.
      {"first of two widest axes", {{2, 3, 2, 3}, {6, 5, 8, 9}, 18}, singles({2, 3, 2, 3}), singles({6, 5, 5, 9})},
      // All widths 1: every axis is tried; the lower half of axis 4 keeps
      // the least (0.46 of 0.5).  (Axis 1 alone would tie at 0.5.)
      {"every axis, a later one wins",
       {{3, 1, 1, 0, 3}, {4, 2, 2, 1, 4}, 11},
       singles({3, 1, 1, 0.5f, 3}),
       singles({4, 2, 2, 1, 4})},
      // All widths 1, every half keeps 0.5: the first candidate, the lower
      // half of axis 1, stays.
      {"every axis, all tie",
       {{0, 3, 4, 4, 1}, {1, 4, 5, 5, 2}, 15},
       singles({0.5f, 3, 4, 4, 1}),
       singles({1, 4, 5, 5, 2})},
      // All widths 1: the upper half of axis 1 keeps the least (0.456).
      {"every axis, upper half stays",
       {{1, 1, 0, 3, 3}, {2, 2, 1, 4, 4}, 10},
       singles({1, 1, 0, 3, 3}),
       singles({1.5f, 2, 1, 4, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FirstCycle cycle = first_cycle(c.problem);
    ASSERT_GT(cycle.CUT_MAX, 1.0f);
    ASSERT_EQ(cycle.status, "");
    ASSERT_EQ(cycle.REDUCTION, 0.0f);
    ExploreRun r(c.problem);
    r.explore();
    ASSERT_GE(r.spy.bars.size(), 2u);
    const LevelBar& child = r.spy.bars[1];
    ASSERT_EQ(child.LEVEL, 1);
    for (int i = 1; i <= r.run.M; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(child.SUB_LO(i), c.child_lo(i));
      EXPECT_EQ(child.SUB_HI(i), c.child_hi(i));
    }
  }
}

TEST(ExploreSplit, ShowsTheExploredShareAndTheCriterionBeforeTheDescent) {
  // Box 2 x 3 x 3 x 6 = 108, the reduced box the same, the descended half 54:
  // 100 (108 - 108/2 - 54) / 108 = 0 per cent, below 0.1 and so templated.  The
  // criterion is the first vertex (5, 3, 1, 9): 26.25 + 12.18 + 2.43 + 49.5.
  ExploreRun r({{3, 3, 1, 3}, {5, 6, 4, 9}, 18});
  r.explore();
  ASSERT_GE(r.spy.bars.size(), 2u);
  // The screen shows it as "EXPLORED DOMAIN  0.00000 %   CRITERION = 90.36499".
  ASSERT_EQ(r.spy.bars[1].shares.size(), 1u);
  EXPECT_EQ(r.spy.bars[1].shares[0].EXPLORED_PERCENT, 0);
  EXPECT_NEAR(r.spy.bars[1].shares[0].CRITERION, 90.36499, 0.000005);
  EXPECT_TRUE(r.spy.bars[0].shares.empty());
}

TEST(ExploreSplit, CutIsTheCallersOwnAgainAfterEachRecursiveCall) {
  for (const SearchProblem& p : kDeepProblems) {
    SCOPED_TRACE(p.A);
    ExploreRun r(p);
    r.explore();
    const int M = r.run.M;
    int returns = 0, child_cut_differs = 0;
    for (std::size_t k = 1; k < r.spy.bars.size(); ++k) {
      const LevelBar& b = r.spy.bars[k];
      if (b.LEVEL > r.spy.bars[k - 1].LEVEL) continue;  // an entry
      ++returns;
      SCOPED_TRACE(k);
      // Back at level L the cut is the one stored in column L + 1 at the split.
      const DoubleVector& own = b.LEVEL_CUT.at(static_cast<std::size_t>(b.LEVEL));
      for (int j = 1; j <= M; ++j) EXPECT_EQ(b.CUT(j), own(j)) << j;
      // The child had a cut of its own when it split in turn.
      if (b.LEVEL_CUT.size() > static_cast<std::size_t>(b.LEVEL) + 1) {
        const DoubleVector& child = b.LEVEL_CUT[static_cast<std::size_t>(b.LEVEL) + 1];
        bool differs = false;
        for (int j = 1; j <= M; ++j) differs = differs || child(j) != own(j);
        if (differs) ++child_cut_differs;
      }
    }
    EXPECT_GE(returns, 2);
    EXPECT_GE(child_cut_differs, 1);
  }
}

}  // namespace
}  // namespace cutbox
