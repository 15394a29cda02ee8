// The convexity check of each term on its interval, and the floor it gives.
#include "search/term_convexity_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cutbox {
namespace {

single square_about_three(int, int, single x, void*) { return to_single((wide(x) - 3) * (wide(x) - 3) - 5); }
// Convex but for a dent of width 0.5 about 6: caught between samples.
single dented(int, int i, single x, void*) {
  const ext bump = i == 2 && std::fabs(wide(x) - 6) < 0.5L ? 2 * (0.5L - std::fabs(wide(x) - 6)) : 0;
  return to_single(wide(x) * wide(x) / 10 + bump);
}
single concave_on_the_left(int, int, single x, void*) { return to_single(wide(x) < 0 ? -wide(x) * wide(x) : wide(x)); }

TEST(TermConvexity, ConvexTermsPassWithAFloorBelowTheirLeast) {
  const std::vector<single> lo = {0, -10}, hi = {10, 10};
  const TermConvexity c = check_term_convexity(ObjectiveTerms{square_about_three, nullptr}, lo, hi);
  EXPECT_TRUE(c.convex);
  EXPECT_EQ(c.evaluations, 2u * 65u);
  ASSERT_EQ(c.floor.size(), 2u);
  for (const ext f : c.floor) {
    EXPECT_LE(f, -5);
    EXPECT_GT(f, -5.2L);  // within a sample step's curvature of the true least
  }
}

TEST(TermConvexity, NamesTheFirstTermThatIsNotAndItsPoints) {
  struct Case {
    const char* what;
    single (*term)(int, int, single, void*);
    int term_number;
  };
  const Case cases[] = {{"a dent between two samples", dented, 2}, {"concave on part", concave_on_the_left, 1}};
  const std::vector<single> lo = {-4, 0}, hi = {4, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TermConvexity check = check_term_convexity(ObjectiveTerms{c.term, nullptr}, lo, hi);
    EXPECT_FALSE(check.convex);
    EXPECT_EQ(check.term, c.term_number);
    EXPECT_LT(check.a, check.m);
    EXPECT_LT(check.m, check.b);
  }
}

TEST(TermConvexity, ANarrowIntervalTakesTheSinglesItHas) {
  // Three singles from 1 to 1 + 2^-22: three samples, nothing to fail.
  const std::vector<single> lo = {1}, hi = {1 + 0x1p-22f};
  const TermConvexity c = check_term_convexity(ObjectiveTerms{square_about_three, nullptr}, lo, hi);
  EXPECT_TRUE(c.convex);
  EXPECT_LE(c.evaluations, 3u);
}

}  // namespace
}  // namespace cutbox
