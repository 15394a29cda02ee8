// The box reduction by the cut: the moved bounds, the shrink ratio, the
// reasons to drop a box, and CUT as it was on every return.
#include "search/box_reduce.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::doubles;

struct Case {
  const char* what;
  std::int16_t M;
  DoubleVector CUT, LO, HI;
  single STEP;  // the same for every coordinate
  DoubleVector expected_lo, expected_hi;
  const char* expected_status;
  single expected_reduction;
};

// 3 STEP well below every width of the cases: no box is too narrow.
constexpr single kFineStep = 0.01f;
// 3 STEP = 1.5: a coordinate left 0.5 wide after a large shrink is too narrow.
constexpr single kCoarseStep = 0.5f;
// The single nearest 1/6, (1 + 2^-25) / 6, as a double.
constexpr double kSixth = 0.16666667163372039794921875;
// The single nearest 1e-7, as a double: the largest difference of two
// coefficients that still counts as near.
constexpr double kNearLimit = 0x1.ad7f2ap-24;
constexpr double kBig = 0x1p25;

// Runs one case on a fresh run state; STATUS_TEXT and REDUCTION start at
// values the call must overwrite.
void check(const Case& c) {
  SCOPED_TRACE(c.what);
  RunState run;
  run.M = run.N = c.M;
  run.DELTA2 = 0.01f;
  run.CUT = c.CUT;
  for (int i = 1; i <= c.M; ++i) run.STEP(i) = c.STEP;
  DoubleVector LO = c.LO, HI = c.HI;
  std::string_view status = "unset";
  single reduction = -1;
  BOX_REDUCE(run, LO, HI, status, reduction);
  EXPECT_EQ(std::string(status), c.expected_status);
  EXPECT_EQ(reduction, c.expected_reduction);
  EXPECT_EQ(LO, c.expected_lo);
  EXPECT_EQ(HI, c.expected_hi);
  EXPECT_EQ(run.CUT, c.CUT) << "CUT holds its entry values again";
}

TEST(BoxReduce, ShrinksTheBoxToTheFarSideOfTheCut) {
  const Case cases[] = {
      {"M = 2, CUT . x = 2 x(1) on the plane", 2, doubles({1, -1}), doubles({-1, -1}), doubles({1, 1}), kFineStep,
       doubles({0.5, -1}), doubles({1, -0.5}), "", 0.75f},
      {"the later coordinate shrinks by the larger share", 2, doubles({1, -1}), doubles({-1, -2}), doubles({1, 2}),
       kFineStep, doubles({0.5, -1}), doubles({1, -0.5}), "", 0.875f},
      {"equal coefficients of coordinates 2 and 3 make them near each other", 3, doubles({1, -1, -1}),
       doubles({-1, -1, -1}), doubles({1, 1, 1}), kFineStep, doubles({0.5, -1, -1}), doubles({1, 0.5, 0.5}), "", 0.75f},
      // x(1) >= 1/6: the bounds receive the single nearest 1/6, and the shrink
      // 1 + 1/6 is rounded to single before it is divided by the width.
      {"moved bounds and the shrink are single values", 2, doubles({3, -3}), doubles({-1, -1}), doubles({1, 1}),
       kFineStep, doubles({kSixth, -1}), doubles({1, -kSixth}), "", 0.583333313465118408203125f},
      // x(2) <= 1 - x(1) with x(3) on its lower bound: 1 - kSixth rounded to
      // single, 0.83333332836... -> 0.833333313465...; the same for x(3).
      {"the bound over a near coordinate is a single value", 3, doubles({3, -3, -3}), doubles({-1, -1, -1}),
       doubles({1, 1, 1}), kFineStep, doubles({kSixth, -1, -1}),
       doubles({1, 0.833333313465118408203125, 0.833333313465118408203125}), "", 0.583333313465118408203125f},
      // On the plane CUT . x = kNearLimit x(2), above 1 for x(2) > 9999999.88;
      // folded in as a near coordinate, it moves nothing.
      {"coefficients the single 1e-7 apart are near", 2, doubles({0, kNearLimit}), doubles({-kBig, -kBig}),
       doubles({kBig, kBig}), kFineStep, doubles({-kBig, -kBig}), doubles({kBig, kBig}), "", 0},
      {"coefficients 2^-23 apart are far: x(2) >= 2^23", 2, doubles({0, 0x1p-23}), doubles({-kBig, -kBig}),
       doubles({kBig, kBig}), kFineStep, doubles({-kBig, 0x1p23}), doubles({-0x1p23, kBig}), "", 0.625f},
      {"a narrow box that does not shrink stays", 2, doubles({1, -1}), doubles({1, -2}), doubles({2, -1}), kCoarseStep,
       doubles({1, -2}), doubles({2, -1}), "", 0},
  };
  for (const Case& c : cases) check(c);
}

TEST(BoxReduce, DropsTheBoxAndStopsAtTheFirstReason) {
  const Case cases[] = {
      {"first coordinate of zero width", 2, doubles({1, -1}), doubles({0, -1}), doubles({0, 1}), kFineStep,
       doubles({0, -1}), doubles({0, 1}), "OUT", 0},
      {"M = 1: the term bounds sum to 0 < 1", 1, doubles({0.5}), doubles({-1}), doubles({1}), kFineStep, doubles({-1}),
       doubles({1}), "OUT", 0},
      {"the whole box on the vertex's side: found at coordinate 2", 2, doubles({1, -1}), doubles({-1, -1}),
       doubles({0.25, 1}), kFineStep, doubles({-1, -1}), doubles({0.25, 1}), "OUT", 0},
      {"shrunk by 75 % to at most 3 STEP: the later coordinate untouched", 2, doubles({1, -1}), doubles({-1, -1}),
       doubles({1, 1}), kCoarseStep, doubles({0.5, -1}), doubles({1, 1}), "OUT", 0.75f},
      {"a cut of zero: nothing lies beyond it", 3, doubles({0, 0, 0}), doubles({-1, -1, -1}), doubles({1, 1, 1}),
       kFineStep, doubles({-1, -1, -1}), doubles({1, 1, 1}), "OUT", 0},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace cutbox
