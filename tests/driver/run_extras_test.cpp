// The command line's extras inside one run of the program: the exact mode,
// the check against the best vertex, the interrupted search and the account
// of the run, each on the worked example with the screen in memory.
//
// The worked example's vertices, by hand (scaled y = (x1, 2 x2, -x3), box
// [0,10] x [0,20] x [-5,5], y1 + y2 + y3 = 10): of the 12 candidates, 5 meet
// their bounds: x = (5, 0, -5), (0, 7.5, 5), (10, 2.5, 5), (0, 2.5, -5) and
// (10, 0, 0), with objective values 32.76709, 60.95026, 90.71336, 17.38004
// and 63.33333.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/program_run.h"
#include "tests/support/in_process_run.h"
#include "tests/support/problem_text.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::file_lines;

// The lines of the file from the first one equal to `first` on.
std::vector<std::string> lines_from(const std::string& bytes, const std::string& first) {
  const std::vector<std::string> all = file_lines(bytes);
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == first) return {all.begin() + static_cast<std::ptrdiff_t>(i), all.end()};
  return {};
}

// 09:15:02 at the start, 09:15:09 for every later reading.
class RunClock final : public Clock {
 public:
  ClockReading now() override {
    ++reads;
    if (reads == 1) return {1994, 3, 21, 9, 15, 2, 0};
    return {1994, 3, 21, 9, 15, 9, 0};
  }
  int reads = 0;
};

// A stop request that is there from the start: the search ends at its first
// safe point.
class RequestedStop final : public SearchStop {
 public:
  explicit RequestedStop(bool by_time_limit) : by_time_limit_(by_time_limit) {}
  // The search is stopped at once; the check after it starts, as the real
  // one does, with the request cleared.
  void arm(bool with_time_limit) override {
    arms.push_back(with_time_limit);
    flag_ = with_time_limit;
  }
  void disarm() override { ++disarms; }
  const std::atomic<bool>& requested() const override { return flag_; }
  bool time_limit_reached() const override { return by_time_limit_; }
  std::vector<bool> arms;
  int disarms = 0;

 private:
  std::atomic<bool> flag_{true};
  bool by_time_limit_;
};

// What the progress screen's positioned updates wrote.
class PositionedText final : public ScreenView {
 public:
  void on_text(std::string_view bytes, bool positioned) override {
    if (positioned) text.append(bytes);
  }
  void on_line_end(bool, bool) override {}
  void on_clear() override {}
  void on_flush() override {}
  std::string text;
};

class ExtrasRun : public ::testing::Test, protected testing::InProcessRun {
 protected:
  void SetUp() override {
    env.ports.clock = &run_clock;
    env.ports.summary = [this](const RunSummary& s) {
      summary = s;
      ++summaries;
    };
    screen.set_view(&positioned);
    problem = testing::worked_example_problem();
  }
  void run() {
    write_problem(problem);
    EXPECT_EQ(run_program(), 0);
  }

  RunClock run_clock;
  PositionedText positioned;
  std::string problem;
  RunSummary summary;
  int summaries = 0;
};

// The search's outcome put in by hand: a scaled point with its basis, and the
// figures of the golden report.
std::function<void(RunState&, SearchControl&)> search_ending_at(float y1, float y2, float y3, std::int16_t basis) {
  return [=](RunState& run, SearchControl&) {
    run.XOPT(1) = y1;
    run.XOPT(2) = y2;
    run.XOPT(3) = y3;
    run.OPT_BASIS = basis;
    run.LEVEL = 0;
    run.RECURSIONS = 7;
    run.DEPTH = 3;
    run.SUPPORT_FAILURES = 0;
  };
}

TEST_F(ExtrasRun, ExactModeReportsTheBestVertexWithTheVertexCountsWhateverTheThreads) {
  for (const unsigned threads : {1u, 2u, 0u}) {
    SCOPED_TRACE(threads);
    run_clock.reads = 0;
    env.options.mode = SearchMode::kExact;
    env.options.plain_enumeration = true;  // every vertex, although the test objective declares its terms
    env.options.threads = threads;
    run();
    EXPECT_EQ(lines_from(result(), "THE RESULT OF OPTIMIZATION:"),
              (std::vector<std::string>{
                  "THE RESULT OF OPTIMIZATION:", "", "VECTOR-ARGUMENT:", "No.i        Xi opt", " 1             10 ",
                  " 2             2.5 ", " 3             5 ", "", "FUNC.VALUE =   90.71336 ", "",
                  "VERTICES EVALUATED =  5     OF CANDIDATES =  12 ", "", "PROGRAM STARTED AT 09:15:02  03-21-1994,",
                  "    ...FINISHED AT 09:15:09  03-21-1994."}));
    // Row 1 showed the share of the candidates done, ending at all of them,
    // under the enumeration's own caption; nothing spoke of recursion.
    EXPECT_NE(positioned.text.find("CANDIDATES DONE  100 %          "), std::string::npos);
    EXPECT_NE(positioned.text.find("VERTEX ENUMERATION, CANDIDATES DONE:"), std::string::npos);
    EXPECT_EQ(positioned.text.find("RECURSION"), std::string::npos);
    EXPECT_EQ(positioned.text.find("EXPLORED DOMAIN"), std::string::npos);
    EXPECT_EQ(stdout_bytes, std::string(10, '\a'));
    stdout_bytes.clear();
    EXPECT_EQ(summary.outcome, RunOutcome::kSolved);
    EXPECT_TRUE(summary.exact);
    EXPECT_EQ(summary.vertices, 5u);
    EXPECT_EQ(summary.candidates, 12u);
    // The five vertices and the final evaluation at the repaired point.
    EXPECT_EQ(summary.evaluations, 6u);
  }
}

TEST_F(ExtrasRun, ExactModeOnAnEmptyPolytopeStopsAsTheSearchWould) {
  // The scaled box reaches a sum of 35 at most.
  problem = testing::worked_example_with_balance("100");
  env.options.mode = SearchMode::kExact;
  run();
  const std::vector<std::string> lines = file_lines(result());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "DELTA2 = .05 ");
  EXPECT_EQ(stdout_bytes, "\n\nSTOP in module CUTBOX   at address 0001:0000\n");
  bool message_shown = false;
  for (int row = 1; row <= Screen::kRows; ++row)
    message_shown = message_shown || screen.row_text(row).rfind("PERMITABLE SET IS EMPTY", 0) == 0;
  EXPECT_TRUE(message_shown);
  EXPECT_EQ(summary.outcome, RunOutcome::kEmptyFeasibleSet);
  EXPECT_FALSE(summary.has_result);
}

TEST_F(ExtrasRun, CheckComparesTheAnswerWithTheBestVertex) {
  struct Case {
    const char* name;
    float y1, y2, y3;
    std::int16_t basis;
    std::vector<std::string> lines;  // from FUNC.VALUE to the empty line before the times
    CheckVerdict verdict;
  };
  const Case cases[] = {
      {"the best vertex, closed by x1",
       10,
       5,
       -5,
       1,
       {"FUNC.VALUE =   90.71336 ", "", "SUM OF RECURSIONS =  7      DEPTH OF RECURSION =  3 ",
        "SUM OF SUPPORT CONSTR. FAILURES =  0 ", "CHECK: BEST VERTEX VALUE =   90.71336 ", "ANSWER IS THE BEST VERTEX",
        ""},
       CheckVerdict::kAnswerIsBestVertex},
      // The search left x3 at 0, 5 off the balance, which the repair closes.
      {"the best vertex, closed by x3",
       10,
       5,
       0,
       3,
       {"FUNC.VALUE =   90.71336 ", "", "SUM OF RECURSIONS =  7      DEPTH OF RECURSION =  3 ",
        "SUM OF SUPPORT CONSTR. FAILURES =  0 ", "CHECK: BEST VERTEX VALUE =   90.71336 ", "ANSWER IS THE BEST VERTEX",
        "CRITERION POINT OFF THE BALANCE BY        -5 ", ""},
       CheckVerdict::kAnswerIsBestVertex},
      {"a worse vertex, x = (10, 0, 0)",
       10,
       0,
       0,
       3,
       {"FUNC.VALUE =   63.33333 ", "", "SUM OF RECURSIONS =  7      DEPTH OF RECURSION =  3 ",
        "SUM OF SUPPORT CONSTR. FAILURES =  0 ", "CHECK: BEST VERTEX VALUE =   90.71336 ",
        "BEST VERTEX IS BETTER BY     27.38003 ", "BEST VERTEX-ARGUMENT:", " 1             10 ", " 2             2.5 ",
        " 3             5 ",
        // The convexity check that --verify runs (32 pairs at M = 3) finds a
        // better point inside.
        "SAMPLED POINT BETTER THAN THE ANSWER: FUNC.VALUE =       67.55805 ", ""},
       CheckVerdict::kVertexBetter},
      // Outside the box: the repair tests no bound, and the value beats every vertex.
      {"a point outside the box, x = (20, -2.5, 5)",
       20,
       -5,
       0,
       3,
       {"FUNC.VALUE =   210.7134 ", "", "SUM OF RECURSIONS =  7      DEPTH OF RECURSION =  3 ",
        "SUM OF SUPPORT CONSTR. FAILURES =  0 ", "CHECK: BEST VERTEX VALUE =   90.71336 ",
        "ANSWER IS BETTER THAN THE BEST VERTEX BY   120 ", "CRITERION POINT OFF THE BALANCE BY        -5 ",
        "ANSWER OUTSIDE ITS BOUNDS: No.i =          1            BY             10 ", ""},
       CheckVerdict::kAnswerBetter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_clock.reads = 0;
    env.options.verify = true;
    env.ports.search = search_ending_at(c.y1, c.y2, c.y3, c.basis);
    run();
    std::vector<std::string> lines = lines_from(result(), c.lines.front());
    ASSERT_GE(lines.size(), c.lines.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(c.lines.size())),
              c.lines);
    EXPECT_EQ(lines[c.lines.size()], "PROGRAM STARTED AT 09:15:02  03-21-1994,");
    EXPECT_EQ(summary.check.verdict, c.verdict);
    EXPECT_EQ(summary.check.vertices, 5u);
    EXPECT_EQ(summary.check.candidates, 12u);
  }
}

TEST_F(ExtrasRun, StopRequestEndsTheSearchAtItsFirstSafePointWithTheLineThatSaysSo) {
  struct Case {
    bool by_time_limit;
    bool verify;
    std::vector<std::string> lines;  // after FUNC.VALUE, up to the time lines
    StopCause cause;
    CheckVerdict verdict = CheckVerdict::kNotRun;
  };
  const Case cases[] = {
      {false,
       false,
       {"", "SUM OF RECURSIONS =  0      DEPTH OF RECURSION =  0 ", "SUM OF SUPPORT CONSTR. FAILURES =  0 ",
        "SEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL", ""},
       StopCause::kSignal},
      {true,
       false,
       {"", "SUM OF RECURSIONS =  0      DEPTH OF RECURSION =  0 ", "SUM OF SUPPORT CONSTR. FAILURES =  0 ",
        "TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL", ""},
       StopCause::kTimeLimit},
      // Nothing to check after an interrupted search, and the request still
      // stands for the convexity check.
      {false,
       true,
       {"", "SUM OF RECURSIONS =  0      DEPTH OF RECURSION =  0 ", "SUM OF SUPPORT CONSTR. FAILURES =  0 ",
        "SEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL", "CHECK SKIPPED: THE SEARCH WAS INTERRUPTED",
        "CONVEXITY CHECK NOT RUN: THE RUN WAS STOPPED", ""},
       StopCause::kSignal,
       CheckVerdict::kSkipped},
      // After the time limit the check runs on the point found so far.
      {true,
       true,
       {"", "SUM OF RECURSIONS =  0      DEPTH OF RECURSION =  0 ", "SUM OF SUPPORT CONSTR. FAILURES =  0 ",
        "TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL", "CHECK: BEST VERTEX VALUE =   90.71336 ",
        "ANSWER IS THE BEST VERTEX", ""},
       StopCause::kTimeLimit,
       CheckVerdict::kAnswerIsBestVertex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    run_clock.reads = 0;
    RequestedStop stop(c.by_time_limit);
    env.ports.stop = &stop;
    env.options.verify = c.verify;
    run();
    const std::vector<std::string> all = file_lines(result());
    std::size_t value_line = 0;
    while (value_line < all.size() && all[value_line].rfind("FUNC.VALUE =", 0) != 0) ++value_line;
    ASSERT_LE(value_line + 1 + c.lines.size() + 2, all.size());
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(value_line) + 1,
                                       all.begin() + static_cast<std::ptrdiff_t>(value_line + 1 + c.lines.size())),
              c.lines);
    EXPECT_EQ(all.size(), value_line + 1 + c.lines.size() + 2);  // then the two time lines
    // Armed with the time limit for the search only, and disarmed again; a
    // check that runs is armed without it.
    const bool checked = c.verdict != CheckVerdict::kNotRun && c.verdict != CheckVerdict::kSkipped;
    const std::vector<bool> arms = checked ? std::vector<bool>{true, false} : std::vector<bool>{true};
    EXPECT_EQ(stop.arms, arms);
    EXPECT_EQ(stop.disarms, checked ? 2 : 1);
    EXPECT_EQ(summary.outcome, RunOutcome::kInterrupted);
    EXPECT_EQ(summary.interruption, c.cause);
    EXPECT_TRUE(summary.has_result);
    EXPECT_EQ(summary.check.verdict, c.verdict);
  }
}

TEST_F(ExtrasRun, ExactModeStoppedBeforeItsFirstVertexHonoursTheStopAndHasNoResult) {
  // Every vertex, and the bounded search with the test objective's terms:
  // neither has valued a vertex, and only their counts differ.
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "every vertex" : "the bounded search");
    RequestedStop stop(false);
    env.ports.stop = &stop;
    env.options.mode = SearchMode::kExact;
    env.options.plain_enumeration = plain;
    run_clock.reads = 0;
    run();
    const std::string report = result();
    EXPECT_EQ(report.find("THE RESULT OF OPTIMIZATION:"), std::string::npos);
    EXPECT_EQ(lines_from(report, "NO VERTEX WAS VALUED BEFORE THE STOP: THERE IS NO RESULT"),
              (std::vector<std::string>{"NO VERTEX WAS VALUED BEFORE THE STOP: THERE IS NO RESULT", "",
                                        plain ? "VERTICES EVALUATED =  0     OF CANDIDATES =  0 "
                                              : "VERTICES EVALUATED =  0     OF CANDIDATES =  12 ",
                                        "ENUMERATION INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL", "",
                                        "PROGRAM STARTED AT 09:15:02  03-21-1994,",
                                        "    ...FINISHED AT 09:15:09  03-21-1994."}));
    // The enumeration ran once, and the check of the objective has no answer to check.
    EXPECT_EQ(stop.arms, std::vector<bool>{true});
    EXPECT_EQ(summary.outcome, RunOutcome::kInterrupted);
    EXPECT_EQ(summary.interruption, StopCause::kSignal);
    EXPECT_FALSE(summary.has_result);
    EXPECT_EQ(summary.evaluations, 0u);
    EXPECT_FALSE(summary.convexity.ran);
    stdout_bytes.clear();
  }
}

TEST_F(ExtrasRun, ExactModeProvesTheBestVertexWithTheTermsOfTheTestObjective) {
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    run_clock.reads = 0;
    env.options.mode = SearchMode::kExact;
    env.options.threads = threads;
    run();
    const std::vector<std::string> lines = lines_from(result(), "THE RESULT OF OPTIMIZATION:");
    ASSERT_EQ(lines.size(), 17u);
    // The enumeration's point and value; its own counts and the proof.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10),
              (std::vector<std::string>{"THE RESULT OF OPTIMIZATION:", "", "VECTOR-ARGUMENT:", "No.i        Xi opt",
                                        " 1             10 ", " 2             2.5 ", " 3             5 ", "",
                                        "FUNC.VALUE =   90.71336 ", ""}));
    EXPECT_EQ(lines[12], "PROVEN BOUND =               90.71336     MARGIN =       2.384186E-05 ");
    EXPECT_EQ(lines[13], "GAP =          0 ");
    EXPECT_TRUE(summary.bounded.ran);
    EXPECT_TRUE(summary.bounded.complete);
    EXPECT_EQ(summary.bounded.gap, 0);
    EXPECT_EQ(summary.candidates, 12u);
    stdout_bytes.clear();
  }
}

TEST_F(ExtrasRun, CheckIsArmedAgainstInterruptsButNotTheTimeLimit) {
  // A request that comes only once the check has begun.
  class StopDuringCheck final : public SearchStop {
   public:
    void arm(bool with_time_limit) override {
      arms.push_back(with_time_limit);
      flag_ = !with_time_limit;
    }
    void disarm() override {}
    const std::atomic<bool>& requested() const override { return flag_; }
    bool time_limit_reached() const override { return false; }
    std::vector<bool> arms;

   private:
    std::atomic<bool> flag_{false};
  } stop;
  env.ports.stop = &stop;
  env.options.verify = true;
  env.ports.search = search_ending_at(10, 5, -5, 2);
  run();
  EXPECT_EQ(stop.arms, (std::vector<bool>{true, false}));
  EXPECT_EQ(lines_from(result(), "CHECK INTERRUPTED: NOT EVERY VERTEX WAS EVALUATED"),
            (std::vector<std::string>{
                "CHECK INTERRUPTED: NOT EVERY VERTEX WAS EVALUATED", "CONVEXITY CHECK NOT RUN: THE RUN WAS STOPPED", "",
                "PROGRAM STARTED AT 09:15:02  03-21-1994,", "    ...FINISHED AT 09:15:09  03-21-1994."}));
  EXPECT_EQ(summary.check.verdict, CheckVerdict::kInterrupted);
  // The search itself ran through.
  EXPECT_EQ(summary.outcome, RunOutcome::kSolved);
}

TEST_F(ExtrasRun, TimeLimitThatFallsAfterTheSearchEndedLeavesTheConvexityCheckAlone) {
  // The limit's request comes once the search has run to its end, before the
  // stop is disarmed; arming it anew clears it, as the program's stop does.
  class LateTimeLimit final : public SearchStop {
   public:
    void arm(bool with_time_limit) override {
      arms.push_back(with_time_limit);
      flag_ = false;
      late_ = false;
    }
    void disarm() override {
      if (arms.size() == 1) {
        flag_ = true;
        late_ = true;
      }
    }
    const std::atomic<bool>& requested() const override { return flag_; }
    bool time_limit_reached() const override { return late_; }
    std::vector<bool> arms;

   private:
    std::atomic<bool> flag_{false};
    bool late_ = false;
  } stop;
  env.ports.stop = &stop;
  env.options.check_objective = true;
  env.ports.search = search_ending_at(10, 5, -5, 2);
  run();
  EXPECT_EQ(stop.arms, (std::vector<bool>{true, false}));
  EXPECT_EQ(summary.outcome, RunOutcome::kSolved);
  EXPECT_EQ(result().find("CONVEXITY CHECK NOT RUN"), std::string::npos) << result();
  EXPECT_TRUE(summary.convexity.ran);
}

TEST_F(ExtrasRun, AccountOfTheRunHasTheProblemAsReadBeforeScaling) {
  env.ports.search = search_ending_at(10, 5, -5, 2);
  run();
  ASSERT_EQ(summaries, 1);
  EXPECT_EQ(summary.outcome, RunOutcome::kSolved);
  EXPECT_EQ(summary.version, CUTBOX_VERSION);
  ASSERT_TRUE(summary.problem_read);
  EXPECT_EQ(summary.problem.M, 3);
  // x2 has K = 2: read as 0..10, searched as 0..20.
  EXPECT_EQ(summary.problem.XMAX(2), 10.0f);
  EXPECT_EQ(summary.problem.XMIN(3), -5.0f);
  EXPECT_EQ(summary.problem.K(3), -1.0f);
  EXPECT_EQ(summary.problem.DELTA_FUNC, 0.001f);
  ASSERT_TRUE(summary.has_result);
  EXPECT_EQ(summary.XOPT(2), 2.5f);
  EXPECT_EQ(summary.XOPT(3), 5.0f);
  EXPECT_EQ(summary.FUNC_VALUE, 90.71336364746094f);
  EXPECT_EQ(summary.OPT_BASIS, 2);
  EXPECT_EQ(summary.RECURSIONS, 7.0f);
  // The search double evaluates nothing: the one evaluation at the repaired point.
  EXPECT_EQ(summary.evaluations, 1u);
  EXPECT_EQ(summary.STARTED_TEXT, "09:15:02  03-21-1994");
  EXPECT_EQ(summary.FINISHED_TEXT, "09:15:09  03-21-1994");
}

TEST_F(ExtrasRun, AccountOfAStoppedRunNamesTheStop) {
  struct Case {
    const char* name;
    bool remove_problem;
    const char* coefficient_record;  // replaces the record of K(2), when set
    RunOutcome outcome;
    const char* message;
    bool problem_read;
  };
  const Case cases[] = {
      {"missing problem file", true, nullptr, RunOutcome::kFatalStop, "File not found", false},
      // The problem checks end the run with the planned stop before the search;
      // the account keeps the check's message rather than "STOP".
      {"zero coefficient", false, "2     0\r\n", RunOutcome::kRejected, "COEFFICIENT K(2) IS 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_clock.reads = 0;
    problem = testing::worked_example_problem();
    if (c.coefficient_record != nullptr) {
      const std::string k2 = "2     2\r\n";
      problem.replace(problem.find(k2), k2.size(), c.coefficient_record);
    }
    write_problem(problem);
    if (c.remove_problem) std::remove(env.problem_path.c_str());
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(summary.outcome, c.outcome);
    EXPECT_EQ(summary.message, c.message);
    EXPECT_EQ(summary.module, "CUTBOX");
    EXPECT_EQ(summary.problem_read, c.problem_read);
    EXPECT_FALSE(summary.has_result);
    // A stop has no finishing time of its own; the account takes the clock's.
    EXPECT_EQ(summary.FINISHED_TEXT, "09:15:09  03-21-1994");
  }
}

TEST_F(ExtrasRun, RunWithoutBellsWritesNothingToStandardOutput) {
  env.ports.bells = false;
  env.ports.search = search_ending_at(10, 5, -5, 2);
  run();
  EXPECT_EQ(stdout_bytes, "");
  EXPECT_EQ(lines_from(result(), "FUNC.VALUE =   90.71336 ").size(), 7u);
}

}  // namespace
}  // namespace cutbox
