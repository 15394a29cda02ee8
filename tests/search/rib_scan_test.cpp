// The rib scan: the pulled-in working bounds, the trial climbs, the choice of
// the basis by slopes, the return to the true bounds and its warning.
//
// Values are those of the test objective, f = sum over i of
// (n - i + 1) x(i) + sqrt(i) x(i)^2 / n at x(i) = y(i) / K(i); K = 1E30 makes
// a component invisible next to a sum of order 1 (its slope is exactly 0).
#include "search/rib_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/messages.h"
#include "tests/support/recording_search_display.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::singles;

// How many times the warning was written.
int rib_failures_on(const testing::RecordingSearchDisplay& display) {
  int count = 0;
  for (const testing::Written& w : display.written) count += w == testing::Written{true, "RIB FAILURE"} ? 1 : 0;
  return count;
}

struct Case {
  const char* what;
  std::int16_t M;
  SingleVector K, STEP, LO, HI;
  single TOTAL;
  SingleVector start;
  std::int16_t start_basis;
  SingleVector X;
  std::int16_t BASIS;
  single VALUE;
  std::uint64_t evaluations;
  int rib_failures;
};

TEST(RibScan, ImprovesTheVertexAndReturnsToTheTrueBounds) {
  const Case cases[] = {
      // The climb ends at (5, 0, 10), basis 1 at least a step inside: only the
      // rebalance and one more evaluation follow.
      {"basis inside both working bounds", 3, singles({1, 1, 1}), singles({1, 1, 1}), singles({0, 0, 0}),
       singles({10, 10, 10}), 15, singles({0, 5, 10}), 2, singles({5, 0, 10}), 1, 91.068359375f, 6, 0},
      // Basis 1 at 9.5 pulls its working bound in; the climb from basis 2 ends
      // equal (144.84) and is not taken; slopes 12 (basis) and 15.85 keep
      // basis 1, which then goes onto its true bound 10.
      {"upper working bound pulled in, equal trial not taken", 2, singles({1, 1}), singles({1, 1}), singles({0, 0}),
       singles({10, 10}), 19.5f, singles({9.5f, 10}), 1, singles({10, 10}), 1, 150.71067810058594f, 9, 0},
      // The trial climb from basis 3 in the box with WORK_HI(1) = 9.5 reaches
      // (9.5, 8.75, 1.25), 114.00 > 113.09.  Component 1 goes onto its true
      // bound 10 and the rebuilt basis, 0.75, is kept one step inside: 1.
      {"better trial climb taken, rebuilt basis kept a step inside", 3, singles({1, 1, 1.125f}), singles({1, 1, 1}),
       singles({0, 0, 0}), singles({10, 8.75f, 10}), 19.5f, singles({9.5f, 0, 10}), 1, singles({10, 8.75f, 1}), 3,
       118.27030944824219f, 11, 0},
      // Components 2, 3, 4 invisible: on the upper working bounds the slopes
      // are 9.25 (basis 1), 0 (2) and 0 (4); the lowest index of the smallest wins.
      {"upper side: smallest slope on the upper bound becomes the basis", 4, singles({1, 1e30f, 1e30f, 1e30f}),
       singles({1, 1, 1, 1}), singles({0, 0, 0, 0}), singles({10, 10, 10, 10}), 30, singles({10, 10, 0, 10}), 1,
       singles({10, 10, 0, 10}), 2, 65, 20, 0},
      {"zero steps give zero slopes, no division", 4, singles({1, 1e30f, 1e30f, 1e30f}), singles({1, 1, 0, 0}),
       singles({0, 0, 0, 0}), singles({10, 10, 10, 10}), 30, singles({10, 10, 0, 10}), 1, singles({10, 10, 0, 10}), 2,
       65, 20, 0},
      // The climb leaves 0.5; the lower working bound is pulled in to it, the
      // one slope keeps the basis, and step back onto LO(1) = 0 needs no rebalance.
      {"single component near its lower bound", 1, singles({1}), singles({1}), singles({0}), singles({10}), 0.5f,
       singles({0}), 1, singles({0}), 1, 0, 4, 0},
      // As above with STEP(1) = STEP(3) = 4: both passes start with a range
      // of 10 < 12.  The second pulls WORK_LO(3) in to 1.25, no component
      // shares that bound, and X(3) goes back onto its true bound 0.
      {"warning on every pass of a narrow basis", 3, singles({1, 1, 1.125f}), singles({4, 1, 4}), singles({0, 0, 0}),
       singles({10, 8.75f, 10}), 19.5f, singles({9.5f, 0, 10}), 1, singles({10, 8.75f, 0}), 3, 116.92523956298828f, 14,
       2},
      {"working range below three steps writes the warning", 1, singles({1}), singles({1}), singles({0}), singles({2}),
       1, singles({0}), 1, singles({1}), 1, 2, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordingSearchDisplay display;
    RunState run;
    run.N = run.M = c.M;
    run.K = c.K;
    run.STEP = c.STEP;
    run.display = &display;
    SingleVector X = c.start;
    std::int16_t BASIS = c.start_basis;
    single VALUE = -1;
    RIB_SCAN(run, X, BASIS, VALUE, c.LO, c.HI, c.TOTAL, "FUNC");
    for (int i = 1; i <= c.M; ++i) EXPECT_EQ(X(i), c.X(i)) << "component " << i;
    EXPECT_EQ(BASIS, c.BASIS);
    EXPECT_EQ(VALUE, c.VALUE);
    EXPECT_EQ(run.objective_link.evaluations, c.evaluations);
    EXPECT_EQ(rib_failures_on(display), c.rib_failures);
  }
}

}  // namespace
}  // namespace cutbox
