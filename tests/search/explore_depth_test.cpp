// The deepest the exploration goes: LEVEL is a 16-bit integer, so the call at
// level 32767 cannot split, and the search ends there as an interrupt ends it,
// with the record of the best point.  A problem that descends without end (six
// variables in -100..100, DELTA1 = 1E-25, one box one single wide beside the
// bounds from level 150 on) starts here as if 32000 levels down.  Its scaled
// box is its own box: K(2) = -1 maps -100..100 onto itself.
#include <gtest/gtest.h>

#include "search/explore.h"
#include "tests/support/recording_search_display.h"

namespace cutbox {
namespace {

TEST(ExploreDepth, TheSplitAtLevel32767EndsTheSearchWithTheRecord) {
  testing::RecordingSearchDisplay display;
  RunState run;
  run.display = &display;
  run.N = run.M = 6;
  for (int i = 1; i <= 6; ++i) {
    run.XMIN(i) = -100;
    run.XMAX(i) = 100;
    run.K(i) = i == 2 ? -1.0f : 1.0f;
  }
  run.A = 0;
  run.DELTA1 = 1e-25f;
  run.DELTA_FUNC = 0.001f;
  run.DELTA2 = 0.05f;
  prepare_search(run);
  run.LEVEL = 31999;  // the first call enters level 32000

  bool ended = false;
  bool deepest_level = false;
  try {
    SingleVector BEST_X, LO, HI;
    copy_elements(LO, run.XMIN, run.M);
    copy_elements(HI, run.XMAX, run.M);
    EXPLORE(run, run.OPT_VALUE, BEST_X, run.OPT_BASIS, LO, HI, run.A, run.EXPLORED);
  } catch (const SearchInterrupted& e) {
    ended = true;
    deepest_level = e.deepest_level;
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(deepest_level);
  EXPECT_TRUE(run.record.found);
  EXPECT_EQ(run.LEVEL, 32767);
  EXPECT_EQ(run.DEPTH, 32767);
  EXPECT_GE(run.RECURSIONS, 767);  // from -1: the first call and at least 767 below it
  // The split at level 32766 stored column 32767; the call at 32767 stored none.
  EXPECT_EQ(run.LEVEL_CUT.size(), 32767u);
  EXPECT_EQ(run.LEVEL_VERTEX.size(), 32767u);
}

}  // namespace
}  // namespace cutbox
