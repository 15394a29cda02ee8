// The warning that DELTA1 is lost beside the bounds: the rule at its edges (a
// box one single wide beside a bound against 3 STEP), and its one line below
// the first level bar when the search begins.
#include "search/step_lost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/explore.h"
#include "tests/support/recording_search_display.h"

namespace cutbox {
namespace {

const std::string kWarning = "DELTA1 IS LOST BESIDE THE BOUNDS: THE SEARCH MAY NOT END";

// A third of the gap 2^-17 beside 100 or 128 is 0x1.5555...p-19: the single
// below it makes 3 STEP short of the gap, the single above it reaches it.
constexpr single kShortOfGap17 = 0x1.555554p-19f;
constexpr single kReachesGap17 = 0x1.555556p-19f;

TEST(StepLost, ABoxOneSingleWideBesideABoundIsWiderThanThreeSteps) {
  struct Case {
    const char* what;
    std::vector<single> XMIN, XMAX, STEP;
    bool lost;
  };
  const Case cases[] = {
      {"bounds -100 and 100, 3 STEP short of the gap 2^-17",
       {-100, -100},
       {100, 100},
       {kShortOfGap17, kShortOfGap17},
       true},
      {"bounds -100 and 100, 3 STEP reach the gap", {-100, -100}, {100, 100}, {kReachesGap17, kReachesGap17}, false},
      // Below 128 the singles lie 2^-17 apart, above it 2^-16: the gap inside the range counts.
      {"XMAX 128, the gap below it", {0, 0}, {128, 128}, {kShortOfGap17, kShortOfGap17}, true},
      {"XMAX 128, 3 STEP reach the gap below it", {0, 0}, {128, 128}, {kReachesGap17, kReachesGap17}, false},
      {"XMIN -128, the gap above it", {-128, -128}, {64, 64}, {kReachesGap17, kReachesGap17}, false},
      {"XMIN -128, 3 STEP short of the gap above it", {-128, -128}, {64, 64}, {kShortOfGap17, kShortOfGap17}, true},
      {"only the second variable", {0, -100}, {1, 100}, {0.01f, kShortOfGap17}, true},
      {"STEP 0", {0, 0}, {1, 1}, {0, 0}, true},
      {"one variable is one point of the plane", {-100}, {100}, {0}, false},
      {"the worked example's steps", {0, 0, -5}, {10, 20, 5}, {0.0333333f, 0.0666667f, 0.0333333f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run;
    run.N = run.M = static_cast<std::int16_t>(c.XMIN.size());
    for (int i = 1; i <= run.M; ++i) {
      run.XMIN(i) = c.XMIN[static_cast<std::size_t>(i - 1)];
      run.XMAX(i) = c.XMAX[static_cast<std::size_t>(i - 1)];
      run.STEP(i) = c.STEP[static_cast<std::size_t>(i - 1)];
    }
    EXPECT_EQ(step_lost_beside_bounds(run), c.lost);
  }
}

// Two variables in -100..100 summing to 0; the search ends at its first cycle.
struct TwoVariables {
  explicit TwoVariables(single DELTA1) {
    run.display = &display;
    run.N = run.M = 2;
    for (int i = 1; i <= 2; ++i) {
      run.XMIN(i) = -100;
      run.XMAX(i) = 100;
      run.K(i) = 1;
    }
    run.DELTA1 = DELTA1;
    run.DELTA_FUNC = 0.001f;
    run.DELTA2 = 0.05f;
    prepare_search(run);
  }
  void explore() {
    SingleVector BEST_X, LO, HI;
    copy_elements(LO, run.XMIN, run.M);
    copy_elements(HI, run.XMAX, run.M);
    EXPLORE(run, run.OPT_VALUE, BEST_X, run.OPT_BASIS, LO, HI, run.A, run.EXPLORED);
    copy_elements(run.XOPT, BEST_X, run.M);
  }

  testing::RecordingSearchDisplay display;
  RunState run;
};

TEST(StepLost, WrittenOnceAsTheSearchBeginsAndTheSearchGoesOn) {
  struct Case {
    single DELTA1;
    bool warned;
  };
  // The gap beside 100 is 2^-17 and the range 200: DELTA1 below 2^-17 / 200 = 3.8E-8 is lost.
  for (const Case& c : {Case{1e-25f, true}, Case{3.7e-8f, true}, Case{3.9e-8f, false}, Case{0.01f, false}}) {
    SCOPED_TRACE(c.DELTA1);
    TwoVariables lost(c.DELTA1);
    lost.explore();
    EXPECT_EQ(lost.display.messages(), c.warned ? std::vector<std::string>{kWarning} : std::vector<std::string>{})
        << "once per run";
    // The search ends as it would: its first vertex, x1 = 100 and x2 = -100.
    EXPECT_EQ(lost.run.RECURSIONS, 0);
    EXPECT_EQ(lost.run.XOPT(1), 100);
    EXPECT_EQ(lost.run.XOPT(2), -100);
  }
}

}  // namespace
}  // namespace cutbox
