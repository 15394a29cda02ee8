// A stop request is honoured within about one evaluation of an expensive
// objective: the convexity check is abandoned and says so in the report and
// the JSON, and the search ends at its next evaluation once it has a best
// point, on one thread and on several.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "driver/program_run.h"
#include "app/json_result.h"
#include "tests/support/json_reader.h"
#include "tests/support/in_process_run.h"
#include "tests/support/problem_text.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kEvaluation = std::chrono::milliseconds(20);

// An objective of 20 ms (once `slow`), x1 + ... + xn, that asks for the stop
// at its `stop_at`-th call of the phase it is in and notes when.
struct SlowObjective {
  std::atomic<bool> slow{false};
  std::atomic<std::uint64_t> calls{0};
  std::uint64_t stop_at = 0;
  const RunState* run = nullptr;  // with it, the stop waits for the search's first best point
  std::atomic<bool> stop{false};
  Clock::time_point stopped_at{};
  std::atomic<std::uint64_t> calls_after_stop{0};
};

single slow_objective(ArgSupplier& args, void* context) {
  auto& o = *static_cast<SlowObjective*>(context);
  if (o.stop) ++o.calls_after_stop;
  const int n = to_int16(wide(args.NEXT_ARG()));
  ext sum = 0;
  for (int i = 1; i <= n; ++i) sum += wide(args.NEXT_ARG());
  if (o.slow) std::this_thread::sleep_for(kEvaluation);
  const bool ready = o.run == nullptr || o.run->record.found;
  if (ready && o.calls.fetch_add(1) + 1 == o.stop_at) {
    o.stopped_at = Clock::now();
    o.stop = true;
  }
  return to_single(sum);
}

class PromptStop : public ::testing::Test, protected testing::InProcessRun {
 protected:
  void SetUp() override {
    env.ports.summary = [this](const RunSummary& s) { summary = s; };
  }
  RunSummary summary;
  SlowObjective objective;
};

TEST_F(PromptStop, AStopDuringTheConvexityCheckAbandonsItAndTheReportSaysSo) {
  // The search runs cheap; then every evaluation costs 20 ms, and the stop
  // comes at the fifth: FUNC.VALUE at the answer, then the check's fourth.
  // On one thread, so that no other evaluation is under way at the stop.
  env.options.check_objective = true;
  env.options.threads = 1;
  env.ports.search = [&](RunState& run, SearchControl& control) {
    run.objective_link.user = {slow_objective, &objective};
    run.stop_requested = &objective.stop;
    search_whole_box(run, control);
    objective.calls = 0;
    objective.stop_at = 5;
    objective.slow = true;
  };
  write_problem(testing::worked_example_problem());
  EXPECT_EQ(run_program(), 0);
  const auto ended = Clock::now();
  ASSERT_TRUE(objective.stop);
  EXPECT_LT(ended - objective.stopped_at, std::chrono::seconds(1));
  EXPECT_EQ(objective.calls_after_stop.load(), 0u);

  const std::string report = result();
  EXPECT_NE(report.find("\r\nCONVEXITY CHECK NOT RUN: THE RUN WAS STOPPED\r\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("OBJECTIVE NOT CONVEX"), std::string::npos);
  EXPECT_TRUE(summary.convexity.abandoned);
  EXPECT_FALSE(summary.convexity.ran);
  EXPECT_EQ(summary.convexity.evaluations, 4u);
  const testing::JsonValue json = testing::JsonReader::parse(json_result(summary));
  EXPECT_EQ(json["convexity"].text, "abandoned");
}

TEST_F(PromptStop, AStopDuringTheSearchEndsItAtTheNextEvaluation) {
  const std::string problem =
      testing::read_file(std::string(CUTBOX_SOURCE_DIR) + "/tests/golden/corpus/m08_c001/SYSIN.QPL");
  ASSERT_FALSE(problem.empty());
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SlowObjective o;
    o.slow = true;
    o.stop_at = 3;  // the third evaluation after the first vertex was recorded
    env.options.threads = threads;
    env.ports.search = [&](RunState& run, SearchControl& control) {
      run.objective_link.user = {slow_objective, &o};
      run.stop_requested = &o.stop;
      o.run = &run;
      // The threads from the first cut on, and the climbs ahead of need.
      control.parallel_evaluation_seconds = 0;
      control.ahead_evaluation_seconds = 0;
      search_whole_box(run, control);
      o.run = nullptr;
      o.slow = false;
    };
    write_problem(problem);
    EXPECT_EQ(run_program(), 0);
    const auto ended = Clock::now();
    ASSERT_TRUE(o.stop);
    EXPECT_LT(ended - o.stopped_at, std::chrono::seconds(1));
    EXPECT_EQ(summary.outcome, RunOutcome::kInterrupted);
    // The evaluations in flight on the other threads end, and none starts.
    if (threads == 1) {
      EXPECT_EQ(o.calls_after_stop.load(), 1u);  // FUNC.VALUE at the answer
    } else {
      EXPECT_LE(o.calls_after_stop.load(), threads + 1u);
    }
    EXPECT_NE(result().find("\r\nSEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL\r\n"), std::string::npos)
        << result();
  }
}

}  // namespace
}  // namespace cutbox
