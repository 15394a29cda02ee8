// The starting vertex: its basis, its point and the empty set.
#include "search/feasible_start.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/messages.h"
#include "tests/support/recording_search_display.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::singles;

// A single has a 24-bit significand, so 2^24 + 1 rounds back to 2^24, while a double holds it
// exactly.
constexpr single k2To24 = 16777216.0f;
// Adjacent doubles from 2^60 upwards lie 256 apart, so adding 1 is lost and adding 129, just over
// half a step, rounds up by 256.
constexpr single k2To60 = 1152921504606846976.0f;

class FeasibleStart : public ::testing::Test {
 protected:
  // The returned state points at the fixture's display, so it must not outlive the fixture; a test
  // that inspects messages replaces the pointer before the call.
  RunState run_for(std::int16_t M) {
    RunState run;
    run.N = run.M = M;
    run.display = &display_;
    return run;
  }
  testing::RecordingSearchDisplay display_;
};

// One call and its expected vertex; BASIS counts from 1, like the vector indices.
struct Case {
  const char* what;
  SingleVector LO, HI;
  single TOTAL;
  SingleVector X;
  std::int16_t BASIS;
};

// The expected basis is the first component at which the sum, starting from all upper bounds and
// lowering components from the front, no longer exceeds TOTAL. With bounds 0 and 10 and TOTAL 15
// the sums run 30, 20, 10, so the basis is 2 and takes 15 - 0 - 10 = 5.
TEST_F(FeasibleStart, PutsTheComponentsBeforeTheBasisLowAndAfterItHigh) {
  const std::int16_t M = 3;
  const Case cases[] = {
      {"strictly between the extreme sums", singles({0, 0, 0}), singles({10, 10, 10}), 15, singles({0, 5, 10}), 2},
      {"partial sum reaches TOTAL at 2: the basis sits on its lower bound", singles({0, 0, 0}), singles({10, 10, 10}),
       10, singles({0, 0, 10}), 2},
      {"TOTAL at the sum of the upper bounds", singles({0, 0, 0}), singles({10, 10, 10}), 30, singles({10, 10, 10}), 1},
      {"TOTAL at the sum of the lower bounds", singles({1, 2, -3}), singles({4, 5, 6}), 0, singles({1, 2, -3}), 3},
      {"zero-width component first, TOTAL at the upper sum", singles({4, 0, 0}), singles({4, 10, 10}), 24,
       singles({4, 10, 10}), 1},
      {"zero-width component leaves the partial sum unchanged", singles({0, 4, 0}), singles({10, 4, 10}), 5,
       singles({0, 4, 1}), 3},
      // In single precision the upper sum would be 2^24 and the set empty.
      {"upper sum held in double", singles({0, 0, 0}), singles({k2To24, 1, 1}), k2To24 + 2, singles({k2To24, 1, 1}), 1},
      // Single remainders would round 2^24 - 0.5 back up to 2^24 twice.
      {"remainder held in double", singles({0, 0, 0}), singles({k2To24, 0.5f, 0.5f}), k2To24,
       singles({k2To24 - 1, 0.5f, 0.5f}), 1},
      // The partial sums lose the 1 next to 2^60; the remainder is -1.
      {"remainder below the lower bound is clamped onto it", singles({0, 0, 0}), singles({1, k2To60, 1}), k2To60,
       singles({0, k2To60, 1}), 1},
      // 129 + 2^60 rounds up to 2^60 + 256 in the sums; the remainder is 256.
      {"remainder above the upper bound is clamped onto it", singles({0, 0, -k2To60}), singles({129, k2To60, -k2To60}),
       200, singles({129, k2To60, -k2To60}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run = run_for(M);
    SingleVector X;
    // Zero is no valid index, so a basis that was never written fails the comparison.
    std::int16_t BASIS = 0;
    FEASIBLE_START(run, X, BASIS, c.LO, c.HI, c.TOTAL);
    EXPECT_EQ(BASIS, c.BASIS);
    // Equality is exact on purpose: the rounding cases differ from a wrong result by as little as
    // 1 in 2^24, which a tolerance could hide.
    for (int i = 1; i <= M; ++i) EXPECT_EQ(X(i), c.X(i)) << "component " << i;
  }
}

// With no other component to subtract, the basis takes TOTAL itself, tried on both bounds and
// between them.
TEST_F(FeasibleStart, SingleComponentTakesTheTotalWithinItsBounds) {
  for (single TOTAL : {0.0f, 3.5f, 10.0f}) {
    SCOPED_TRACE(TOTAL);
    RunState run = run_for(1);
    SingleVector X;
    std::int16_t BASIS = 0;
    FEASIBLE_START(run, X, BASIS, singles({0}), singles({10}), TOTAL);
    EXPECT_EQ(BASIS, 1);
    EXPECT_EQ(X(1), TOTAL);
  }
}

TEST_F(FeasibleStart, EmptySetWritesItsMessageAndStopsAsPlanned) {
  // The upper bounds sum to 30 and the lower ones to 0, so 31 and -1 just miss the set on either
  // side.
  const struct {
    const char* what;
    single TOTAL;
  } cases[] = {{"one above the sum of the upper bounds", 31}, {"one below the sum of the lower bounds", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh display for each case keeps the first case's message out of the second's exact
    // comparison.
    testing::RecordingSearchDisplay display;
    RunState run = run_for(3);
    run.display = &display;
    SingleVector X;
    std::int16_t BASIS = 0;
    try {
      FEASIBLE_START(run, X, BASIS, singles({0, 0, 0}), singles({10, 10, 10}), c.TOTAL);
      // Reached only when nothing was thrown; the failure is non-fatal, so the message check below
      // still runs.
      ADD_FAILURE() << "returned from an empty set";
    } catch (const FatalStop& stop) {
      EXPECT_TRUE(stop.planned);
      EXPECT_EQ(stop.reason, StopReason::kStop);
    }
    const std::vector<testing::Written> written{{true, "PERMITABLE SET IS EMPTY"}};
    EXPECT_EQ(display.written, written) << "the message is a line of its own";
  }
}

}  // namespace
}  // namespace cutbox
