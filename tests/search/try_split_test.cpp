// The choice of the split: which axes are tried, which half is explored and
// which is kept, and the first candidate taken whatever its volume.
#include <gtest/gtest.h>

#include "search/explore.h"

namespace cutbox {
namespace {

// A box relative to a vertex at the origin, on the plane x1 + x2 + x3 = 0.
RunState relative_box(std::initializer_list<double> lo, std::initializer_list<double> hi,
                      std::initializer_list<double> cut) {
  RunState run;
  run.M = run.N = 3;
  run.DELTA2 = 0.01f;
  int i = 1;
  for (double v : lo) run.REL_LO(i++) = v;
  i = 1;
  for (double v : hi) run.REL_HI(i++) = v;
  i = 1;
  for (double v : cut) run.CUT(i++) = v;
  for (i = 1; i <= run.M; ++i) run.STEP(i) = 0.001f;
  return run;
}

struct SplitCase {
  const char* what;
  RunState run;
  std::int16_t axis;
  single descend_lo, descend_hi, stay_lo, stay_hi;
};

TEST(ChooseSplit, TriesTheWidestAxisOnlyUnlessAllWidthsAreEqual) {
  // CUT . x = 2 x2 >= 1 leaves nothing of the lower half of axis 2, which
  // therefore scores best wherever axis 2 is tried; both halves of axis 1 keep
  // some volume.
  const SplitCase cases[] = {
      {"widths (4, 2, 2): axis 1 alone is tried", relative_box({-2, -1, -1}, {2, 1, 1}, {0, 2, 0}), 1, 0, 2, -2, 0},
      {"widths (2, 2, 2): every axis is tried and axis 2 wins", relative_box({-1, -1, -1}, {1, 1, 1}, {0, 2, 0}), 2, 0,
       1, -1, 0},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run = c.run;
    Split split;
    choose_split(run, split);
    EXPECT_EQ(split.SPLIT_AXIS, c.axis);
    if (c.axis == 2) {
      // The half with nothing beyond the cut stays; the other is explored.
      EXPECT_EQ(split.DESCEND_LO, c.descend_lo);
      EXPECT_EQ(split.DESCEND_HI, c.descend_hi);
      EXPECT_EQ(split.STAY_LO, c.stay_lo);
      EXPECT_EQ(split.STAY_HI, c.stay_hi);
    } else {
      // Axis 1 is halved at 0 whichever half stays.
      EXPECT_EQ(std::min(split.DESCEND_LO, split.STAY_LO), -2);
      EXPECT_EQ(std::max(split.DESCEND_HI, split.STAY_HI), 2);
      EXPECT_EQ(split.DESCEND_LO == 0 ? split.STAY_HI : split.DESCEND_HI, 0);
    }
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(run.REL_LO(i), c.run.REL_LO(i)) << "the box is put back after each trial";
      EXPECT_EQ(run.REL_HI(i), c.run.REL_HI(i));
      EXPECT_EQ(run.CUT(i), c.run.CUT(i));
    }
  }
}

TEST(ChooseSplit, TiesKeepTheLowerHalfOfTheFirstAxis) {
  // A zero cut leaves nothing beyond it anywhere: every half scores 0, and the
  // first candidate (the lower half of axis 1) stays.
  RunState run = relative_box({-1, -1, -1}, {1, 1, 1}, {0, 0, 0});
  Split split;
  choose_split(run, split);
  EXPECT_EQ(split.SPLIT_AXIS, 1);
  EXPECT_EQ(split.STAY_LO, -1);
  EXPECT_EQ(split.STAY_HI, 0);
  EXPECT_EQ(split.DESCEND_LO, 0);
  EXPECT_EQ(split.DESCEND_HI, 1);
}

TEST(ChooseSplit, TakesTheFirstHalfTriedEvenWhenItsVolumeIsAbove1E20) {
  // Axis 3 is the widest; both of its halves keep more than 1E20 of volume
  // beyond the cut x1 >= 1E6, so neither beats the start score -1E20.  The
  // lower half is taken as the first candidate all the same, and the upper
  // half, which keeps less (x3 >= 0 needs x2 <= -x1), then replaces it as the
  // half that stays.
  RunState run = relative_box({-1e7, -1e7, -1.5e7}, {1e7, 1e7, 1.5e7}, {1e-6, 0, 0});
  Split split;
  choose_split(run, split);
  EXPECT_EQ(split.SPLIT_AXIS, 3);
  EXPECT_EQ(split.DESCEND_LO, -1.5e7f);
  EXPECT_EQ(split.DESCEND_HI, 0);
  EXPECT_EQ(split.STAY_LO, 0);
  EXPECT_EQ(split.STAY_HI, 1.5e7f);
  EXPECT_LT(split.SPLIT_SCORE, -1e20L);
}

TEST(ChooseSplit, AZeroSmallestWidthTriesTheWidestAxisOnly) {
  RunState run = relative_box({-1, 0, -1}, {1, 0, 3}, {0, 2, 0});
  Split split;
  choose_split(run, split);
  EXPECT_EQ(split.MIN_WIDTH, 0);
  EXPECT_EQ(split.SPLIT_AXIS, 3);
  EXPECT_EQ(std::min(split.DESCEND_LO, split.STAY_LO), -1);
  EXPECT_EQ(std::max(split.DESCEND_HI, split.STAY_HI), 3);
}

}  // namespace
}  // namespace cutbox
