// The rib climb: which neighbour it moves to, where it stops, and what it
// costs in objective evaluations.
//
// Values are those of the test objective, f = sum over i of
// (n - i + 1) x(i) + sqrt(i) x(i)^2 / n at x(i) = y(i) / K(i).  A negative K
// turns a component's term around; K = 1E30 makes a component invisible next
// to a sum of order 1, which is how a test builds equal values.
#include "search/rib_climb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::singles;

constexpr single k2To60 = 1152921504606846976.0f;

struct Case {
  const char* what;
  std::int16_t M;
  SingleVector K, LO, HI;
  single TOTAL;
  SingleVector start;
  std::int16_t start_basis;
  SingleVector X;
  std::int16_t BASIS;
  single VALUE;
  std::uint64_t evaluations;
};

TEST(RibClimb, MovesToTheFirstBetterNeighbourUntilNoneIsBetter) {
  const Case cases[] = {
      // Neighbours (5, 0, 10) with basis 1 (91.07, taken) and (0, 10, 5).
      {"rib of 1 runs out of basis room first", 3, singles({1, 1, 1}), singles({0, 0, 0}), singles({10, 10, 10}), 15,
       singles({0, 5, 10}), 2, singles({5, 0, 10}), 1, 91.068359375f, 5},
      // K(1) = K(3) = -1: (5, 0, 10) falls to 41.07, (0, 10, 5) rises to 76.57.
      {"rib of 3 lowers 3 to the basis room", 3, singles({-1, 1, -1}), singles({0, 0, 0}), singles({10, 10, 10}), 15,
       singles({0, 5, 10}), 2, singles({0, 10, 5}), 3, 76.57420349121094f, 6},
      // Ribs of 2 and 3 both beat 63.33; 3's end (0, 0, 10) is the better,
      // but the rib of 2 comes first and its end (0, 10, 0) is kept.
      {"first improvement is taken, not the best", 3, singles({1, 1, 1}), singles({0, 0, 0}), singles({10, 10, 10}), 10,
       singles({10, 0, 0}), 1, singles({0, 10, 0}), 1, 67.14044952392578f, 5},
      // K(2) = -1: (10, 0) at 70 beats (0, 10) at 60.71.  The basis has room
      // 10 = W, so j goes the whole way and the basis stays.
      {"equal room on a lowering rib keeps the basis", 2, singles({1, -1}), singles({0, 0}), singles({10, 10}), 10,
       singles({0, 10}), 1, singles({10, 0}), 1, 70, 4},
      // (-5, 6) has the same value 2.5 as (1, 0).
      {"a neighbour of equal value is not taken", 2, singles({1, 1e30f}), singles({-5, 0}), singles({1, 6}), 1,
       singles({1, 0}), 2, singles({1, 0}), 2, 2.5f, 3},
      {"zero-width component is evaluated but never moves", 3, singles({1, 1, 1}), singles({0, 4, 0}),
       singles({10, 4, 10}), 14, singles({0, 4, 10}), 1, singles({0, 4, 10}), 1, 83.27749633789062f, 4},
      {"components on neither bound offer no rib", 3, singles({1, 1, 1}), singles({0, 0, 0}), singles({10, 10, 10}), 12,
       singles({3, 4, 5}), 3, singles({3, 4, 5}), 3, 46.97623062133789f, 2},
      {"single component takes the total", 1, singles({1}), singles({0}), singles({10}), 7, singles({3}), 1,
       singles({7}), 1, 56, 2},
      {"single component clamped onto its upper bound", 1, singles({1}), singles({0}), singles({10}), 12, singles({3}),
       1, singles({10}), 1, 110, 2},
      // The final balance gives 2^60 - 2^60 - 1 = -1 for the basis.
      {"basis rebuilt below its bound is clamped onto it", 3, singles({-1, 1, -1}), singles({0, 0, 0}),
       singles({1, k2To60, 1}), k2To60, singles({0, k2To60, 1}), 1, singles({0, k2To60, 1}), 1, 6.266040888558333e35f,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run;
    run.N = run.M = c.M;
    run.K = c.K;
    SingleVector X = c.start;
    std::int16_t BASIS = c.start_basis;
    single VALUE = -1;
    RIB_CLIMB(run, X, BASIS, VALUE, c.LO, c.HI, c.TOTAL, "FUNC");
    for (int i = 1; i <= c.M; ++i) EXPECT_EQ(X(i), c.X(i)) << "component " << i;
    EXPECT_EQ(BASIS, c.BASIS);
    EXPECT_EQ(VALUE, c.VALUE);
    EXPECT_EQ(run.objective_link.evaluations, c.evaluations);
  }
}

}  // namespace
}  // namespace cutbox
