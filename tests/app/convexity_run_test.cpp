// The convexity check inside a run of the program: no line for the test
// objective (the report as without the check), the two lines for a concave
// bowl, the JSON member, and the same samples in every mode and on any
// number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/program_run.h"
#include "app/json_result.h"
#include "tests/support/json_reader.h"
#include "tests/support/in_process_run.h"
#include "tests/support/problem_text.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::file_lines;
using testing::JsonReader;
using testing::JsonValue;

// -((x1 - 5)^2 + (x2 - 2.5)^2 + x3^2): its maximum 0 at (5, 2.5, 0) lies on
// the worked example's plane x1 + 2 x2 - x3 = 10, inside the box.
ext bowl_at(SingleView x) {
  // Computed in the wide type throughout, so the only rounding to single is the one its callers
  // apply to the finished sum.
  const ext d1 = wide(x(1)) - 5, d2 = wide(x(2)) - 2.5L, d3 = wide(x(3));
  return -(d1 * d1 + d2 * d2 + d3 * d3);
}

// Takes its arguments from the supplier in order: first the count, then that many coordinates, so
// the calls must not be rearranged. bowl_at reads x(1) to x(3), so the bowl suits problems with M
// = 3.
single bowl(ArgSupplier& args, void*) {
  SingleVector x;
  const int n = to_int16(wide(args.NEXT_ARG()));
  for (int i = 1; i <= n; ++i) x(i) = args.NEXT_ARG();
  return to_single(bowl_at(x));
}

// Runs the whole program inside the test process and keeps the summary it hands out, so a test can
// compare the report text with the numbers behind it.
class ConvexityRun : public ::testing::Test, protected testing::InProcessRun {
 protected:
  void SetUp() override {
    // Each run replaces the summary, so a value needed for comparison has to be copied before the
    // next run.
    env.ports.summary = [this](const RunSummary& s) { summary = s; };
  }
  // Options and ports set in env before the call apply to the run, and they stay set for later
  // calls in the same test.
  std::string run_on(const std::string& problem) {
    write_problem(problem);
    EXPECT_EQ(run_program(), 0);
    return result();
  }
  // The search of the program on the bowl in place of the test objective.
  void use_the_bowl() {
    // The run state comes into being inside the program, so the objective can only be exchanged
    // here, once the search port receives it and before the search starts.
    env.ports.search = [](RunState& run, SearchControl& control) {
      run.objective_link.user = {bowl, nullptr};
      search_whole_box(run, control);
    };
  }

  RunSummary summary;
};

TEST_F(ConvexityRun, TheTestObjectiveAddsNoLineAndKeepsTheSearchsCount) {
  const std::string corpus = std::string(CUTBOX_SOURCE_DIR) + "/tests/golden/corpus/";
  const std::string problems[] = {
      testing::worked_example_problem(),
      testing::read_file(corpus + "m02_c003/SYSIN.QPL"),
      testing::read_file(corpus + "m05_n003/SYSIN.QPL"),
      testing::read_file(corpus + "m07_c007/SYSIN.QPL"),
      testing::read_file(corpus + "m09_c009/SYSIN.QPL"),
      testing::read_file(corpus + "m12_n012/SYSIN.QPL"),
  };
  for (const std::string& problem : problems) {
    ASSERT_FALSE(problem.empty());
    SCOPED_TRACE(problem.substr(0, problem.find('\r')));
    env.options.check_objective = false;
    const std::string plain = run_on(problem);
    EXPECT_FALSE(summary.convexity.ran);
    // Saved now, since the second run replaces the summary.
    const std::uint64_t evaluations = summary.evaluations;
    env.options.check_objective = true;
    const std::string checked = run_on(problem);
    ASSERT_TRUE(summary.convexity.ran);
    EXPECT_TRUE(summary.convexity.convex()) << summary.convexity.worst_violation;
    EXPECT_EQ(summary.evaluations, evaluations);
    // Each pair costs three evaluations: at M = 3, 32 pairs make 96. The line above checks that
    // these stay out of the search's own count.
    EXPECT_EQ(summary.convexity.evaluations, 3u * static_cast<std::uint64_t>(sample_pairs(summary.problem.M)));
    // m09_c009 is the one where the search misses the best vertex and a
    // sample beats its answer: that line alone is added.
    if (summary.convexity.sample_better) {
      std::vector<std::string> lines = file_lines(checked);
      const auto added = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.rfind("SAMPLED POINT", 0) == 0; });
      ASSERT_NE(added, lines.end());
      // After taking out the one permitted line, the rest is joined with the report's line ends
      // and compared as a whole, so any other difference still fails.
      lines.erase(added);
      std::string rest;
      for (const std::string& l : lines) rest += l + "\r\n";
      EXPECT_EQ(rest, plain);
    } else {
      EXPECT_EQ(checked, plain);
    }
  }
}

TEST_F(ConvexityRun, TheConcaveBowlGetsBothLines) {
  use_the_bowl();
  env.options.check_objective = true;
  const std::vector<std::string> lines = file_lines(run_on(testing::worked_example_problem()));
  const auto value =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("FUNC.VALUE =", 0) == 0; });
  ASSERT_NE(value, lines.end());
  // The search's vertex, the statistics, the two lines, the times.
  EXPECT_EQ(std::vector<std::string>(value, lines.end()),
            (std::vector<std::string>{
                "FUNC.VALUE =  -31.25 ", "", "SUM OF RECURSIONS =  0      DEPTH OF RECURSION =  0 ",
                "SUM OF SUPPORT CONSTR. FAILURES =  0 ",
                "OBJECTIVE NOT CONVEX ON A SAMPLED SEGMENT: THE BEST VERTEX MAY NOT BE OPTIMAL",
                "SAMPLED POINT BETTER THAN THE ANSWER: FUNC.VALUE =      -1.311683E-02 ", "",
                "PROGRAM STARTED AT 09:15:02  03-21-1994,", "    ...FINISHED AT 09:15:02  03-21-1994."}));
  // The vertices (10, 0, 0) and (0, 5, 0) both give -(25 + 6.25) = -31.25, while the maximum 0
  // lies inside the box. A sample near it therefore beats the vertex answer, and the segments show
  // the curvature.
  const ConvexityCheck& c = summary.convexity;
  EXPECT_FALSE(c.convex());
  EXPECT_TRUE(c.sample_better);
  // Exact equality holds because the value is recomputed by the same wide arithmetic with the same
  // single rounding as in bowl.
  EXPECT_EQ(c.best_sample_value, to_single(bowl_at(c.best_sample_x)));
  EXPECT_GT(c.best_sample_value, summary.FUNC_VALUE);
}

TEST_F(ConvexityRun, TheJsonCarriesTheVerdictTheWorstViolationAndTheBestSample) {
  use_the_bowl();
  env.options.check_objective = true;
  run_on(testing::worked_example_problem());
  const JsonValue json = JsonReader::parse(json_result(summary));
  const JsonValue& c = json["convexity"];
  // The comparison covers the order of the members as well as their names.
  EXPECT_EQ(c.keys(), (std::vector<std::string>{"convex", "pairs", "failed_pairs", "worst_violation",
                                                "best_sample_value", "best_sample_x", "sample_better", "evaluations"}));
  EXPECT_EQ(c["convex"].kind, JsonValue::Kind::kBool);
  EXPECT_FALSE(c["convex"].boolean);
  EXPECT_EQ(c["pairs"].text, "32");  // at M = 3
  EXPECT_EQ(c["failed_pairs"].text, std::to_string(summary.convexity.failed_pairs));
  EXPECT_EQ(c["worst_violation"].single_value(), summary.convexity.worst_violation);
  EXPECT_GT(c["worst_violation"].single_value(), 0);
  ASSERT_EQ(c["best_sample_x"].items.size(), 3u);
  SingleVector x;
  // The JSON items count from 0 and the vector from 1. The value recomputed from these coordinates
  // matches exactly only if their decimal text restores each single in full.
  for (int i = 1; i <= 3; ++i) x(i) = c["best_sample_x"].items[static_cast<std::size_t>(i - 1)].single_value();
  EXPECT_EQ(c["best_sample_value"].single_value(), to_single(bowl_at(x)));
  EXPECT_TRUE(c["sample_better"].boolean);
  EXPECT_EQ(c["evaluations"].text, "96");

  // Without the check, and in a plain run, the member is null.
  env.options.check_objective = false;
  run_on(testing::worked_example_problem());
  EXPECT_TRUE(JsonReader::parse(json_result(summary))["convexity"].is_null());
}

TEST_F(ConvexityRun, TheExactModeAndVerifyRunItOnTheSameSamplesWhateverTheThreads) {
  env.options.check_objective = true;
  run_on(testing::worked_example_problem());
  // A copy and not a reference, as the runs in the loop overwrite the summary.
  const ConvexityCheck searched = summary.convexity;
  ASSERT_TRUE(searched.ran);
  // With the option off, the check below that c.ran holds shows that the exact mode and verify
  // start the convexity check by themselves.
  env.options.check_objective = false;
  for (const unsigned threads : {1u, 3u, 0u}) {
    for (const bool exact : {true, false}) {
      SCOPED_TRACE(std::to_string(threads) + (exact ? " threads, exact" : " threads, verify"));
      // Both settings are written on each pass, so that neither carries over from the pass before:
      // exact runs without verify, and verify runs on the ordinary search.
      env.options.mode = exact ? SearchMode::kExact : SearchMode::kExplore;
      env.options.verify = !exact;
      env.options.threads = threads;
      run_on(testing::worked_example_problem());
      const ConvexityCheck& c = summary.convexity;
      ASSERT_TRUE(c.ran);
      EXPECT_TRUE(c.convex());
      // Compared without tolerance: the samples and the arithmetic on them may depend neither on
      // the mode nor on how the work is divided among threads.
      EXPECT_EQ(c.worst_violation, searched.worst_violation);
      EXPECT_EQ(c.best_sample_value, searched.best_sample_value);
      EXPECT_EQ(c.best_sample_x, searched.best_sample_x);
      EXPECT_FALSE(c.sample_better);
    }
  }
}

}  // namespace
}  // namespace cutbox
