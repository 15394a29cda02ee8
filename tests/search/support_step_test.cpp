// The support step: its three stages, their comparison senses and their
// evaluation counts.
//
// One component, K = 1 and X = 0 make f(t) = t + t^2 along DIRECTION = 1 (the
// test objective with n = 1), so the level T = RECORD (DELTA_FUNC = 0) places
// every comparison by hand.
#include "search/support_step.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::singles;

// 63 * 2^44: five halvings above the doubling's last bracket [2^49, 2^50].
constexpr single kUnboundedStep = 1108307720798208.0f;

struct Case {
  const char* what;
  std::int16_t M;
  SingleVector DIRECTION, X;
  single RECORD, DELTA_FUNC;
  SingleVector scaled;
  std::string_view STATUS_TEXT;
  std::uint64_t evaluations;
};

TEST(SupportStep, ScalesTheDirectionToWhereTheLevelIsCrossed) {
  const Case cases[] = {
      // 1 try, f(2) = 6 >= 4 ends the doubling, 6 halvings close on t = 1.56.
      {"f(1) below the level, f(2) above", 1, singles({1}), singles({0}), 4, 0, singles({1.546875f}), "    ", 8},
      // f(1) = 2 = T is accepted, so the halving never moves a off 1.
      {"try at the level is accepted", 1, singles({1}), singles({0}), 2, 0, singles({1}), "    ", 8},
      // f(2) = 6 = T ends the doubling at b = 2; 5 halvings.
      {"doubling stops at the level", 1, singles({1}), singles({0}), 6, 0, singles({1.96875f}), "    ", 7},
      // f(1.5) = 3.75 = T moves the lower end.
      {"halving counts the level as inside", 1, singles({1}), singles({0}), 3.75f, 0, singles({1.5f}), "    ", 8},
      // f(1) = 2 > 1, f(1/4) = 0.3125; doubling 1/2, 1; 6 halvings.
      {"second try accepted", 1, singles({1}), singles({0}), 1, 0, singles({0.6171875f}), "    ", 10},
      // T = f(1/64) = 0.015869140625 exactly: the fourth try is accepted.
      {"fourth try accepted", 1, singles({1}), singles({0}), 0.015869140625f, 0, singles({0.015625f}), "    ", 11},
      // T = RECORD + DELTA_FUNC: 3 + 1 places the level at f(1.5616) as with RECORD 4.
      {"level adds DELTA_FUNC to the record", 1, singles({1}), singles({0}), 3, 1, singles({1.546875f}), "    ", 8},
      // From X = 1 the steps see (1 + t) + (1 + t)^2: tries 1 (6) and 1/4
      // (2.8125), doubling 1/2 and 1, 6 halvings close on 1 + t = 1.5547.
      {"trial points start at X", 1, singles({1}), singles({1}), 4, 0, singles({0.5546875f}), "    ", 10},
      // 1 try, 49 doublings up to 2^49, 5 halvings.
      {"zero direction runs the doubling past 1E15", 1, singles({0}), singles({0}), 1, 0, singles({0}), "    ", 55},
      {"direction below the level everywhere", 2, singles({1, -2}), singles({0, 0}), 1e38f, 0,
       singles({kUnboundedStep, -2 * kUnboundedStep}), "    ", 55},
      {"starting record -1E38 fails all four tries", 1, singles({1}), singles({0}), -1e38f, 0.001f, singles({1}),
       "FAIL", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run;
    run.N = run.M = c.M;
    for (int i = 1; i <= c.M; ++i) run.K(i) = 1;
    run.DELTA_FUNC = c.DELTA_FUNC;
    SingleVector DIRECTION = c.DIRECTION;
    std::string_view STATUS_TEXT = "????";
    SUPPORT_STEP(run, DIRECTION, c.X, c.RECORD, STATUS_TEXT);
    EXPECT_EQ(STATUS_TEXT, c.STATUS_TEXT);
    for (int i = 1; i <= c.M; ++i) EXPECT_EQ(DIRECTION(i), c.scaled(i)) << "component " << i;
    EXPECT_EQ(run.objective_link.evaluations, c.evaluations);
  }
}

}  // namespace
}  // namespace cutbox
