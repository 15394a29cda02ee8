// Sets of units as spans: joined as units are added, and the units left
// between them numbered in order.
#include "search/unit_spans.h"

#include <gtest/gtest.h>

#include <vector>

namespace cutbox {
namespace {

TEST(UnitSpans, AddedUnitsJoinTheSpansTheyTouch) {
  struct Case {
    std::vector<UnitSpan> added;
    std::vector<UnitSpan> spans;
  };
  // Ends are exclusive: {3, 4} and {5, 6} stay apart until {4, 5} fills the gap. In the third row
  // {1, 8} overlaps {0, 2}, covers {4, 5} and touches {8, 9} at 8; in the last, the repeat and the
  // empty {3, 3} change nothing.
  const Case cases[] = {
      {{{5, 6}, {3, 4}, {4, 5}}, {{3, 6}}},
      {{{0, 2}, {8, 9}, {4, 5}}, {{0, 2}, {4, 5}, {8, 9}}},
      {{{0, 2}, {4, 5}, {8, 9}, {1, 8}}, {{0, 9}}},
      {{{2, 3}, {2, 3}, {3, 3}}, {{2, 3}}},
  };
  for (const Case& c : cases) {
    UnitSpans spans;
    for (const UnitSpan& s : c.added) spans.add(s.begin, s.end);
    EXPECT_EQ(spans.spans(), c.spans);
  }
}

TEST(UnitSpans, UnitsLeftAreTheGapsInOrder) {
  // Units 0, 1, 4 and 8 are done, so 7 of the 11 are left, 9 and 10 after the last span.
  const UnitSpans done(std::vector<UnitSpan>{{0, 2}, {4, 5}, {8, 9}});
  const UnitsLeft left(done, 11);
  ASSERT_EQ(left.count(), 7u);
  std::vector<std::uint64_t> units;
  for (std::uint64_t k = 0; k < left.count(); ++k) units.push_back(left.unit(k));
  EXPECT_EQ(units, (std::vector<std::uint64_t>{2, 3, 5, 6, 7, 9, 10}));
  // With no spans every unit is left; a span over the whole range leaves none.
  EXPECT_EQ(UnitsLeft(UnitSpans(), 3).count(), 3u);
  EXPECT_EQ(UnitsLeft(UnitSpans(std::vector<UnitSpan>{{0, 3}}), 3).count(), 0u);
}

}  // namespace
}  // namespace cutbox
