// The allowance between a single-precision sum of terms and the exact sum of
// their values: half a unit in the last place of every partial sum and term.
#include "search/term_sum_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace cutbox {
namespace {

TEST(HalfUlp, IsHalfTheSpacingOfTheSinglesAtTheValue) {
  struct Case {
    ext v, half;
  };
  const Case cases[] = {{1, 0x1p-24L}, {1.5L, 0x1p-24L}, {-3, 0x1p-23L}, {1e-40L, 0x1p-150L}, {0, 0x1p-150L}};
  for (const Case& c : cases) EXPECT_EQ(half_ulp(c.v), c.half) << static_cast<double>(c.v);
}

TEST(SumAllowance, FollowsThePartialSumsNotTheirCountTimesTheLargest) {
  // Partial sums 1, 2 and 0: the last one rounds by no more than the
  // allowance so far lets it, far below a unit of 1.
  const std::vector<ext> terms = {1, 1, -2};
  const ext allowance = sum_allowance(terms);
  EXPECT_GE(allowance, 0x1p-24L + 0x1p-24L + 0x1p-23L + 0x1p-24L + 0x1p-23L);
  EXPECT_LT(allowance, 0x1p-24L + 0x1p-24L + 0x1p-23L + 0x1p-24L + 0x1p-23L + 0x1p-40L);
  // The margin over magnitudes takes every partial sum at its largest.
  EXPECT_GT(sum_margin(std::vector<ext>{1, 1, 2}), allowance);
}

TEST(TermsSumTo, AcceptsTheRoundingOfTheSumAndNothingBeyond) {
  // 1 + 2^-24 + 2^-24 in single: each addition rounds back to 1.
  const std::vector<ext> terms = {1, 0x1p-24L, 0x1p-24L};
  EXPECT_TRUE(terms_sum_to(1.0f, terms));
  EXPECT_FALSE(terms_sum_to(1.0f + 0x1p-21f, terms));
}

}  // namespace
}  // namespace cutbox
