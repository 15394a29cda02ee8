// The hint of the exact mode after a long search: said once, on standard
// error or beside a drawn screen, only within the exact mode's reach, and
// never in the report.  The search's clock is injected: one second a read.
#include "driver/exact_hint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/in_process_run.h"

namespace cutbox {
namespace {

TEST(DurationText, RoundsAsTheTimeLeftDoesWithoutItsLeft) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.01, "A SECOND"},       {3, "A FEW SECONDS"},   {21, "ABOUT 20 SECONDS"},
      {170, "ABOUT 3 MINUTES"}, {3600, "ABOUT 1 HOUR"},
  };
  for (const Case& c : cases) EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

// A search of 41 recursions (tests/fixtures/outside_bound.QPL) with a clock
// that advances `step` seconds a read.
std::string problem() {
  return testing::read_file(std::string(CUTBOX_SOURCE_DIR) + "/tests/fixtures/outside_bound.QPL");
}

struct HintRun {
  explicit HintRun(double step, bool on_screen = false, SearchMode mode = SearchMode::kExplore) {
    program.write_problem(problem());
    program.env.ports.write_stderr = [this](std::string_view line) { stderr_bytes += line; };
    program.env.ports.elapsed = [this, step] { return step * static_cast<double>(reads++); };
    program.env.ports.hint_on_screen = on_screen;
    program.env.options.mode = mode;
    program.run_program();
  }
  testing::InProcessRun program;
  std::string stderr_bytes;
  int reads = 0;
};

// The lines of standard error that hint at the exact mode (the answer's own
// notes follow them on this problem).
std::vector<std::string> hints(const std::string& err) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
    if (err.compare(at, 30, "cutbox: the search has run for") == 0) lines.push_back(err.substr(at, end + 1 - at));
  return lines;
}

constexpr const char* kHintLine =
    "cutbox: the search has run for 10 s; if the objective is convex, --exact gives the global maximum of this "
    "problem within a few seconds (stop with Ctrl-C for the best point so far)\n";

TEST(ExactHint, LongSearchSaysOnceOnStandardErrorThatTheExactModeIsFaster) {
  HintRun quiet(1);
  EXPECT_EQ(hints(quiet.stderr_bytes), std::vector<std::string>{kHintLine});
  // At once, before the notes of the end.
  EXPECT_EQ(quiet.stderr_bytes.rfind(kHintLine, 0), 0u);
  EXPECT_TRUE(quiet.program.screen.notes().empty());

  // Beside a drawn screen: row 25's note, and the line on standard error
  // once the screen is done with.
  HintRun drawn(1, true);
  EXPECT_EQ(drawn.program.screen.notes(),
            std::vector<std::string>{"FOR A CONVEX OBJECTIVE --exact ENDS WITHIN A FEW SECONDS"});
  EXPECT_EQ(hints(drawn.stderr_bytes), std::vector<std::string>{kHintLine});

  // The report is the plain run's.
  testing::InProcessRun plain;
  plain.write_problem(problem());
  plain.run_program();
  EXPECT_EQ(quiet.program.result(), plain.result());
  EXPECT_EQ(drawn.program.result(), plain.result());
}

TEST(ExactHint, NoHintBeyondTheExactModesReachBeforeTenSecondsOrInTheExactMode) {
  // 1000 s a read: 12 candidates at the search's cost per evaluation are hours.
  EXPECT_TRUE(hints(HintRun(1000).stderr_bytes).empty());
  // The whole search within a tenth of a second a read.
  EXPECT_TRUE(hints(HintRun(0.01).stderr_bytes).empty());
  EXPECT_TRUE(hints(HintRun(1, false, SearchMode::kExact).stderr_bytes).empty());
}

// The estimate a drawn screen shows below its rows: from the first look on,
// measured again at most once a second, NaN beyond the exact mode's reach.
TEST(ExactHint, EstimateFollowsTheFirstLookAtMostOnceASecond) {
  struct Silent final : SearchDisplay {
    void message(std::string_view) override {}
    void line(std::string_view) override {}
    void level_bar(std::int16_t) override {}
    void support_failures(single) override {}
    void explored(single, single) override {}
  } silent;
  RunState run;
  run.M = 3;  // 12 candidates
  run.objective_link.evaluations = 1200;
  double now = 0;
  int hints = 0;
  std::vector<double> estimates;
  HintingDisplay display(
      silent, run, [&now] { return now; }, [&hints](double, double) { ++hints; },
      [&estimates](double seconds) { estimates.push_back(seconds); });
  for (; now < 12.4; now += 0.25) display.level_bar(1);
  EXPECT_EQ(hints, 1);
  EXPECT_EQ(estimates, (std::vector<double>{exact_seconds_bound(3, 1200, 10), exact_seconds_bound(3, 1200, 11),
                                            exact_seconds_bound(3, 1200, 12)}));
  // One evaluation in five minutes: every candidate would take an hour.
  run.objective_link.evaluations = 1;
  now = 300;
  display.explored(1, 1);
  ASSERT_EQ(estimates.size(), 4u);
  EXPECT_TRUE(std::isnan(estimates.back()));
  EXPECT_EQ(hints, 1);
}

}  // namespace
}  // namespace cutbox
