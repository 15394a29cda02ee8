// The warning of the cut construction when DELTA_FUNC is lost in CRITERION:
// written at the cursor once per run, only when CRITERION + DELTA_FUNC rounds
// back to CRITERION with DELTA_FUNC above 0, and without any effect on the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/cut.h"
#include "tests/support/recording_search_display.h"

namespace cutbox {
namespace {

using testing::Written;

const std::string kWarning = "DELTA_FUNC IS LOST IN CRITERION: THE SEARCH MAY TAKE HOURS";

// Two variables in the box 0..4, balance 4, the vertex (0, 4) with basis 1:
// the one edge is (4, -4).
struct TwoVariables {
  TwoVariables(single CRITERION, single DELTA_FUNC) {
    run.display = &display;
    run.N = run.M = 2;
    for (int i = 1; i <= 2; ++i) {
      run.K(i) = 1;
      BOX_LO(i) = 0;
      BOX_HI(i) = 4;
      run.STEP(i) = 0.0133333f;
    }
    VERTEX(1) = 0;
    VERTEX(2) = 4;
    run.CRITERION = CRITERION;
    run.DELTA_FUNC = DELTA_FUNC;
  }
  void cut() { build_cut(run, VERTEX, 1, BOX_LO, BOX_HI); }

  testing::RecordingSearchDisplay display;
  RunState run;
  SingleVector VERTEX, BOX_LO, BOX_HI;
};

TEST(ToleranceWarning, WrittenOnceWhenTheLevelRoundsBackToTheCriterion) {
  struct Case {
    const char* what;
    single CRITERION, DELTA_FUNC;
    bool warned;
  };
  const Case cases[] = {
      // The spacing of singles at 2^17 = 131072 is 1/64: 0.001 is lost.
      {"0.001 above 131072", 131072, 0.001f, true},
      {"0.001 above 1E8", 1e8f, 0.001f, true},
      // Half the spacing of singles at 2^14 = 16384 is 2^-10 = 0.000977: 0.001 still counts.
      {"0.001 above 16384", 16384, 0.001f, false},
      {"0.001 above 90", 90, 0.001f, false},
      {"a tiny DELTA_FUNC above 90", 90, 1e-7f, true},
      {"DELTA_FUNC 0 is no tolerance to lose", 1e8f, 0, false},
      {"a negative DELTA_FUNC", 1e8f, -0.001f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoVariables t(c.CRITERION, c.DELTA_FUNC);
    t.cut();
    t.cut();
    EXPECT_EQ(t.run.tolerance_lost_shown, c.warned);
    const std::vector<Written> once{{true, kWarning}};
    EXPECT_EQ(t.display.written, c.warned ? once : std::vector<Written>{}) << "once per run";
    EXPECT_TRUE(t.display.failures.empty());
  }
}

TEST(ToleranceWarning, LeavesTheCutAsItWouldBe) {
  TwoVariables warned(1e8f, 0.001f);
  TwoVariables quiet(1e8f, 0.001f);
  quiet.run.tolerance_lost_shown = true;  // as after an earlier warning
  warned.cut();
  quiet.cut();
  ASSERT_EQ(warned.display.messages(), std::vector<std::string>{kWarning});
  ASSERT_TRUE(quiet.display.written.empty());
  EXPECT_EQ(warned.run.EDGES(1, 1), quiet.run.EDGES(1, 1));
  EXPECT_EQ(warned.run.EDGES(2, 1), quiet.run.EDGES(2, 1));
  EXPECT_EQ(warned.run.CUT, quiet.run.CUT);
  EXPECT_EQ(warned.run.SUPPORT_FAILURES, quiet.run.SUPPORT_FAILURES);
  EXPECT_EQ(warned.run.objective_link.evaluations, quiet.run.objective_link.evaluations);
}

}  // namespace
}  // namespace cutbox
