// The library through its public header: the program's answers, a user's own
// objective, the statuses a run can end with, the stop flag and the progress
// callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cutbox/solver.h"
#include "driver/program_run.h"
#include "driver/text_output.h"
#include "func/func_at.h"
#include "tests/support/in_process_run.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

Problem worked_example() {
  Problem p;
  p.XMIN = {0, 0, -5};
  p.XMAX = {10, 10, 5};
  p.K = {1, 2, -1};
  p.A = 10;
  p.DELTA1 = 0.01f;
  p.DELTA_FUNC = 0.001f;
  p.DELTA2 = 0.05f;
  return p;
}

// Five variables with coefficients of 0.5 and -1, on which the search splits
// its box three times, each split one level deeper; the same problem as a
// problem file below.
Problem recursing_problem() {
  Problem p;
  p.XMIN = {-5, -29, -49, -25, -2};
  p.XMAX = {17, -20.5f, 124, 13, 16};
  p.K = {0.5f, 1, -1, 1, 1};
  p.A = -8;
  p.DELTA1 = 0.01f;
  p.DELTA_FUNC = 0.001f;
  p.DELTA2 = 0.05f;
  return p;
}

const char* const kRecursingProblemFile =
    "FIVE VARIABLES WITH COEFFICIENTS OF BOTH SIGNS\r\n"
    "5\r\n"
    "No.   XMINi   XMAXi\r\n"
    "1     -5      17\r\n"
    "2     -29     -20.5\r\n"
    "3     -49     124\r\n"
    "4     -25     13\r\n"
    "5     -2      16\r\n"
    "No.   Ki\r\n"
    "1     .5\r\n"
    "2     1\r\n"
    "3     -1\r\n"
    "4     1\r\n"
    "5     1\r\n"
    "BALANCE A\r\n"
    "-8\r\n"
    "RESOLUTION DELTA1\r\n"
    ".01\r\n"
    "FUNCTION TOLERANCE DELTA_FUNC\r\n"
    ".001\r\n"
    "BAND DELTA2\r\n"
    ".05\r\n";

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A number as the report prints it, without the sign blank and trailing blank.
std::string printed(float value) { return words(number_text(value)).at(0); }

// The program's run of a problem file, in-process: the result file's lines
// and the objective evaluations of the search.
struct ProgramRun {
  std::vector<std::string> lines;
  std::uint64_t search_evaluations = 0;
};

ProgramRun run_the_program(const std::string& problem_text) {
  testing::InProcessRun program;
  program.write_problem(problem_text);
  ProgramRun outcome;
  program.env.ports.search = [&](RunState& run, SearchControl& control) {
    search_whole_box(run, control);
    outcome.search_evaluations = run.objective_link.evaluations;
  };
  program.run_program();
  std::istringstream in(program.result());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    outcome.lines.push_back(line);
  }
  return outcome;
}

// The words of the first line of the report that starts with `start`.
std::vector<std::string> report_line(const ProgramRun& run, const std::string& start) {
  for (const std::string& line : run.lines)
    if (line.rfind(start, 0) == 0) return words(line);
  ADD_FAILURE() << "no line starting with " << start;
  return {};
}

TEST(Solve, WorkedExampleGivesTheProgramsAnswerToTheBit) {
  const Result r = solve(worked_example());
  ASSERT_EQ(r.status, Status::kSolved) << r.message;
  EXPECT_EQ(r.XOPT, (std::vector<float>{10, 2.5f, 5}));
  EXPECT_EQ(r.FUNC_VALUE, 90.71336364746094f);
  EXPECT_EQ(r.RECURSIONS, 0);
  EXPECT_EQ(r.DEPTH, 0);
  EXPECT_EQ(r.SUPPORT_FAILURES, 0);
  EXPECT_FALSE(r.empty_set);
  EXPECT_FALSE(r.stopped);
  EXPECT_TRUE(r.message.empty());
}

TEST(Solve, RecursingProblemGivesTheProgramsReportAndEvaluationCount) {
  const ProgramRun program = run_the_program(kRecursingProblemFile);
  const Result r = solve(recursing_problem());
  ASSERT_EQ(r.status, Status::kSolved) << r.message;
  ASSERT_EQ(r.XOPT.size(), 5u);
  EXPECT_GT(r.RECURSIONS, 0) << "the case is meant to recurse";

  // The answer's table: "No.i  Xi opt", then one line " i  value" per variable.
  std::size_t row = 0;
  while (row < program.lines.size() && program.lines[row].find("Xi opt") == std::string::npos) ++row;
  ASSERT_LT(row + 5, program.lines.size());
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("x(" + std::to_string(i + 1) + ")");
    EXPECT_EQ(words(program.lines[row + 1 + i]).at(1), printed(r.XOPT[i]));
  }
  EXPECT_EQ(report_line(program, "FUNC.VALUE =").at(2), printed(r.FUNC_VALUE));
  const std::vector<std::string> recursions = report_line(program, "SUM OF RECURSIONS =");
  EXPECT_EQ(recursions.at(4), printed(r.RECURSIONS));
  EXPECT_EQ(recursions.at(9), printed(r.DEPTH));
  EXPECT_EQ(report_line(program, "SUM OF SUPPORT CONSTR. FAILURES =").at(6), printed(r.SUPPORT_FAILURES));
  // The same path through the search: every evaluation, and the final one.
  EXPECT_EQ(r.evaluations, program.search_evaluations + 1);
}

TEST(Solve, UserObjectiveIsCalledForEveryEvaluationWithTheUnscaledPoint) {
  // f(x) = x(3) - x(1) = 2 x(2) - 10 on the plane x(1) + 2 x(2) - x(3) = 10,
  // greatest at the largest x(2) that x(3) <= 5 and x(1) >= 0 allow: 7.5.
  Problem p = worked_example();
  std::uint64_t calls = 0;
  bool every_point_has_three_coordinates = true;
  p.objective = [&](std::span<const float> x) {
    ++calls;
    if (x.size() != 3) every_point_has_three_coordinates = false;
    return x[2] - x[0];
  };
  const Result r = solve(p);
  ASSERT_EQ(r.status, Status::kSolved) << r.message;
  EXPECT_EQ(r.XOPT, (std::vector<float>{0, 7.5f, 5}));
  EXPECT_EQ(r.FUNC_VALUE, 5.0f);
  EXPECT_EQ(calls, r.evaluations) << "no evaluation goes to the linked objective";
  EXPECT_TRUE(every_point_has_three_coordinates);

  calls = 0;
  const Result exact = solve_exact(p, 2);
  ASSERT_EQ(exact.status, Status::kSolved) << exact.message;
  EXPECT_EQ(exact.XOPT, (std::vector<float>{0, 7.5f, 5}));
  EXPECT_EQ(exact.FUNC_VALUE, 5.0f);
  EXPECT_EQ(calls, exact.evaluations);
}

TEST(SolveExact, WorkedExampleEvaluatesItsFiveVerticesOnAnyNumberOfThreads) {
  // Of the 12 candidates, 5 meet their bounds (1 closing with x(1), 3 with
  // x(2), 1 with x(3)); the best is (10, 2.5, 5), and one more evaluation
  // follows the repair.
  // The test objective declares its terms; every vertex is asked for here.
  Control plain;
  plain.plain_enumeration = true;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const Result r = solve_exact(worked_example(), threads, plain);
    ASSERT_EQ(r.status, Status::kSolved) << r.message;
    EXPECT_EQ(r.XOPT, (std::vector<float>{10, 2.5f, 5}));
    EXPECT_EQ(r.FUNC_VALUE, 90.71336364746094f);
    EXPECT_EQ(r.evaluations, 6u);
    EXPECT_EQ(r.RECURSIONS, 0);
    EXPECT_FALSE(r.bounded_search);
    // Without the request, the bounded search proves the same vertex.
    const Result bounded = solve_exact(worked_example(), threads);
    ASSERT_EQ(bounded.status, Status::kSolved) << bounded.message;
    EXPECT_EQ(bounded.XOPT, r.XOPT);
    EXPECT_EQ(bounded.FUNC_VALUE, r.FUNC_VALUE);
    EXPECT_TRUE(bounded.bounded_search);
    EXPECT_TRUE(bounded.proof_complete);
    EXPECT_EQ(bounded.gap, 0);
    EXPECT_EQ(bounded.bound, 90.71336364746094f);
  }
}

TEST(SolveExact, TakesTheTermsOfAUserObjectiveAndFallsBackWhenTheyDoNotSum) {
  // f = sum of (x(i) - i)^2, added in float: its own terms.
  Problem p = worked_example();
  p.objective = [](std::span<const float> x) {
    float sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const float d = x[i] - static_cast<float>(i + 1);
      sum += d * d;
    }
    return sum;
  };
  Control plain;
  plain.plain_enumeration = true;
  const Result every = solve_exact(p, 2, plain);
  ASSERT_EQ(every.status, Status::kSolved);
  p.terms = [](int i, float x) { return (x - static_cast<float>(i)) * (x - static_cast<float>(i)); };
  const Result bounded = solve_exact(p, 2);
  EXPECT_TRUE(bounded.bounded_search);
  EXPECT_EQ(bounded.XOPT, every.XOPT);
  EXPECT_EQ(bounded.FUNC_VALUE, every.FUNC_VALUE);
  EXPECT_TRUE(bounded.warnings.empty());
  // The batch form, one term a call.
  p.terms = nullptr;
  p.batch_terms = [](std::span<const int> i, std::span<const float> x, std::span<float> values) {
    for (std::size_t k = 0; k < values.size(); ++k)
      values[k] = (x[k] - static_cast<float>(i[k])) * (x[k] - static_cast<float>(i[k]));
  };
  const Result batch = solve_exact(p, 2);
  EXPECT_TRUE(batch.bounded_search);
  EXPECT_EQ(batch.XOPT, every.XOPT);
  // Terms off by one: every vertex, and a warning that says why.
  p.batch_terms = nullptr;
  p.terms = [](int i, float x) { return (x - static_cast<float>(i)) * (x - static_cast<float>(i)) + 1; };
  const Result refused = solve_exact(p, 2);
  EXPECT_FALSE(refused.bounded_search);
  EXPECT_EQ(refused.XOPT, every.XOPT);
  ASSERT_EQ(refused.warnings.size(), 1u);
  EXPECT_EQ(refused.warnings[0].rfind("the terms do not sum to the objective: at x = (", 0), 0u) << refused.warnings[0];
}

TEST(SolveExact, PastFortyVariablesTheTermsProveTheBestVertexOrTheRunEndsWithTheCount) {
  // max of sum i x(i)^2 on [0, 1]^M under sum x(i) = 10: the ten largest
  // weights, x(M-9) .. x(M) = 1, value 10 M - 45, every sum exact in float.
  for (const int M : {41, 300}) {
    SCOPED_TRACE(M);
    Problem p;
    p.XMIN.assign(static_cast<std::size_t>(M), 0);
    p.XMAX.assign(static_cast<std::size_t>(M), 1);
    p.K.assign(static_cast<std::size_t>(M), 1);
    p.A = 10;
    p.objective = [](std::span<const float> x) {
      float sum = 0;
      for (std::size_t i = 0; i < x.size(); ++i) sum += static_cast<float>(i + 1) * x[i] * x[i];
      return sum;
    };
    p.terms = [](int i, float x) { return static_cast<float>(i) * x * x; };
    const Result r = solve_exact(p, 2);
    ASSERT_EQ(r.status, Status::kSolved) << r.message;
    std::vector<float> best(static_cast<std::size_t>(M), 0);
    for (int i = M - 9; i <= M; ++i) best[static_cast<std::size_t>(i - 1)] = 1;
    EXPECT_EQ(r.XOPT, best);
    EXPECT_EQ(r.FUNC_VALUE, static_cast<float>(10 * M - 45));
    EXPECT_TRUE(r.bounded_search);
    EXPECT_TRUE(r.proof_complete);
    EXPECT_EQ(r.gap, 0);
    EXPECT_GT(r.margin, 0);
    EXPECT_TRUE(r.warnings.empty());
    // The bounded search keeps no checkpoint: the file is left alone (its
    // folder does not even exist), with a warning.
    Control checkpointed;
    checkpointed.checkpoint = "/nonexistent/exact.checkpoint";
    const Result kept = solve_exact(p, 2, checkpointed);
    ASSERT_EQ(kept.status, Status::kSolved) << kept.message;
    EXPECT_EQ(kept.XOPT, best);
    EXPECT_EQ(kept.warnings,
              (std::vector<std::string>{"the checkpoint '/nonexistent/exact.checkpoint' is not kept: past 40 "
                                        "variables the exact mode runs the bounded search, which needs none"}));

    // Terms off by one leave the plain enumeration, which cannot take M.
    p.terms = [](int i, float x) { return static_cast<float>(i) * x * x + 1; };
    const Result refused = solve_exact(p, 2);
    EXPECT_EQ(refused.status, Status::kInvalidProblem);
    EXPECT_EQ(refused.message,
              "NUMBER OF VARIABLES M = " + std::to_string(M) + " IS NOT 1 TO 40: AN OBJECTIVE WITH TERMS TAKES MORE");
    EXPECT_TRUE(refused.XOPT.empty());
    ASSERT_EQ(refused.warnings.size(), 1u);
    const std::string& why = refused.warnings[0];
    EXPECT_EQ(why.rfind("the terms do not sum to the objective: at x = (", 0), 0u) << why;
    EXPECT_NE(why.find("; the plain enumeration takes at most 40 variables, so the exact mode has no answer"),
              std::string::npos)
        << why;
  }
}

TEST(SolveExact, ProgressCallbackThatThrowsEndsTheRunWithItsMessage) {
  // Fifteen variables: the workers are still busy when the callback first
  // throws, and every one of them ends before the status comes back.
  Problem p;
  p.XMIN.assign(15, 0);
  p.XMAX.assign(15, 1);
  p.K.assign(15, 1);
  p.A = 7.5f;
  for (unsigned threads : {1u, 2u, 0u}) {
    SCOPED_TRACE(threads);
    int calls = 0;
    Control control;
    control.progress = [&](const Progress&) {
      ++calls;
      throw std::runtime_error("display lost");
    };
    const Result r = solve_exact(p, threads, control);
    EXPECT_EQ(r.status, Status::kException);
    EXPECT_EQ(r.message, "display lost");
    EXPECT_TRUE(r.XOPT.empty());
    EXPECT_EQ(calls, 1);
  }
}

// The ways a run ends without an answer.
TEST(SolveStatus, EveryEndWithoutAnAnswerComesBackWithItsMessage) {
  struct Case {
    const char* what;
    Problem problem;
    Status status;
    std::string message;
    // solve_exact's message where it differs; kSolved: solve_exact solves it.
    std::optional<std::pair<Status, std::string>> exact = std::nullopt;
  };
  std::vector<Case> cases;
  {
    Problem p = worked_example();
    p.A = 100;  // the scaled box sums to 35 at most
    cases.push_back({"balance beyond the box", p, Status::kEmptySet, "PERMITABLE SET IS EMPTY"});
  }
  {
    Problem p = worked_example();
    p.K.pop_back();
    cases.push_back({"lengths differ", p, Status::kInvalidProblem, "XMIN, XMAX AND K DIFFER IN LENGTH"});
  }
  {
    Problem p;
    cases.push_back({"no variables", p, Status::kInvalidProblem, "NUMBER OF VARIABLES M = 0 IS NOT 1 TO 20",
                     std::pair{Status::kInvalidProblem,
                               "NUMBER OF VARIABLES M = 0 IS NOT 1 TO 32766 FOR THE EXACT MODE WITH TERMS"}});
  }
  {
    Problem p;
    p.XMIN.assign(21, 0);
    p.XMAX.assign(21, 1);
    p.K.assign(21, 1);
    p.A = 10;
    cases.push_back({"21 variables", p, Status::kInvalidProblem,
                     "NUMBER OF VARIABLES M = 21 IS NOT 1 TO 20 (--exact TAKES UP TO 32766)",
                     std::pair{Status::kSolved, ""}});
  }
  {
    Problem p;
    p.XMIN.assign(41, 0);
    p.XMAX.assign(41, 1);
    p.K.assign(41, 1);
    p.A = 10;
    // The linked objective declares its terms: the bounded search takes it.
    cases.push_back({"41 variables", p, Status::kInvalidProblem,
                     "NUMBER OF VARIABLES M = 41 IS NOT 1 TO 20 (--exact TAKES UP TO 32766)",
                     std::pair{Status::kSolved, ""}});
    p.objective = [](std::span<const float> x) {
      float sum = 0;
      for (const float v : x) sum += v * v;
      return sum;
    };
    cases.push_back({"41 variables without terms", p, Status::kInvalidProblem,
                     "NUMBER OF VARIABLES M = 41 IS NOT 1 TO 20 (--exact TAKES UP TO 40)",
                     std::pair{Status::kInvalidProblem,
                               "NUMBER OF VARIABLES M = 41 IS NOT 1 TO 40: AN OBJECTIVE WITH TERMS TAKES MORE"}});
  }
  {
    Problem p = worked_example();
    p.K[1] = 0;
    cases.push_back({"zero coefficient", p, Status::kInvalidProblem, "COEFFICIENT K(2) IS 0"});
  }
  {
    // Values no problem file can hold: one rule, and one message, for both.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
      const char* what;
      void (*change)(Problem&, float);
      float value;
      const char* message;
    } non_finite[] = {
        {"NaN balance", [](Problem& p, float v) { p.A = v; }, kNaN, "A IS NOT A FINITE NUMBER"},
        {"infinite balance", [](Problem& p, float v) { p.A = v; }, -kInf, "A IS NOT A FINITE NUMBER"},
        {"NaN lower bound", [](Problem& p, float v) { p.XMIN[1] = v; }, kNaN, "XMIN(2) IS NOT A FINITE NUMBER"},
        {"infinite lower bound", [](Problem& p, float v) { p.XMIN[0] = v; }, -kInf, "XMIN(1) IS NOT A FINITE NUMBER"},
        {"NaN upper bound", [](Problem& p, float v) { p.XMAX[2] = v; }, kNaN, "XMAX(3) IS NOT A FINITE NUMBER"},
        {"infinite upper bound", [](Problem& p, float v) { p.XMAX[0] = v; }, kInf, "XMAX(1) IS NOT A FINITE NUMBER"},
        {"NaN coefficient", [](Problem& p, float v) { p.K[2] = v; }, kNaN, "COEFFICIENT K(3) IS NOT A FINITE NUMBER"},
    };
    for (const auto& n : non_finite) {
      Problem p = worked_example();
      n.change(p, n.value);
      cases.push_back({n.what, p, Status::kInvalidProblem, n.message});
    }
  }
  {
    Problem p = worked_example();
    p.objective = [](std::span<const float>) { return std::numeric_limits<float>::infinity(); };
    cases.push_back({"objective beyond the single range", p, Status::kFatalStop,
                     "Overflow in module FUNC     at address 0002:0006"});
  }
  {
    Problem p = worked_example();
    p.objective = [](std::span<const float>) -> float { throw std::runtime_error("no value here"); };
    cases.push_back({"objective throws", p, Status::kException, "no value here"});
  }
  for (const Case& c : cases) {
    for (const bool exact : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (exact ? ", every vertex" : ", search"));
      const Result r = exact ? solve_exact(c.problem, 2) : solve(c.problem);
      const Status status = exact && c.exact ? c.exact->first : c.status;
      EXPECT_EQ(r.status, status);
      EXPECT_EQ(r.message, exact && c.exact ? c.exact->second : c.message);
      EXPECT_EQ(r.XOPT.empty(), status != Status::kSolved);
      EXPECT_EQ(r.empty_set, status == Status::kEmptySet);
      EXPECT_FALSE(r.stopped);
    }
  }
}

TEST(SolveStop, FlagSetBeforehandEndsTheSearchAtItsFirstVertex) {
  const Result full = solve(recursing_problem());
  ASSERT_EQ(full.status, Status::kSolved) << full.message;

  std::atomic<bool> stop{true};
  Control control;
  control.stop = &stop;
  const Result r = solve(recursing_problem(), control);
  ASSERT_EQ(r.status, Status::kStopped) << r.message;
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.XOPT.size(), 5u) << "the first vertex is the answer";
  EXPECT_EQ(r.RECURSIONS, 0);
  EXPECT_LT(r.evaluations, full.evaluations);
  EXPECT_TRUE(r.message.empty());

  // The enumeration stops before its first candidate and has no point.
  const Result exact = solve_exact(recursing_problem(), 2, control);
  EXPECT_EQ(exact.status, Status::kStopped);
  EXPECT_TRUE(exact.XOPT.empty());
  EXPECT_EQ(exact.evaluations, 0u);
}

TEST(SolveStop, FlagSetFromTheProgressCallbackStopsInTheRecursiveCall) {
  // The request at the entry of level 1 takes effect at that call's first
  // safe point, after its first vertex: one recursion, depth 1.
  std::atomic<bool> stop{false};
  Control control;
  control.stop = &stop;
  control.progress = [&](const Progress& p) {
    if (p.level == 1) stop = true;
  };
  const Result r = solve(recursing_problem(), control);
  ASSERT_EQ(r.status, Status::kStopped) << r.message;
  EXPECT_EQ(r.RECURSIONS, 1);
  EXPECT_EQ(r.DEPTH, 1);
  EXPECT_EQ(r.XOPT.size(), 5u);
}

TEST(SolveStop, EvaluationLimitEndsTheSearchAsTheFlagDoes) {
  const Result whole = solve(recursing_problem());
  ASSERT_EQ(whole.status, Status::kSolved);
  struct Case {
    std::uint64_t limit;
    bool flag_set;  // the caller's flag set beforehand
    Status status;
    bool limit_reached;
  };
  for (const Case& c : {Case{whole.evaluations / 3, false, Status::kStopped, true},
                        Case{whole.evaluations * 2, false, Status::kSolved, false},
                        // The flag is passed on beside the limit.
                        Case{whole.evaluations * 2, true, Status::kStopped, false}}) {
    SCOPED_TRACE(c.limit);
    std::atomic<bool> stop{c.flag_set};
    Control control;
    control.stop = &stop;
    control.max_evaluations = c.limit;
    const Result r = solve(recursing_problem(), control);
    ASSERT_EQ(r.status, c.status) << r.message;
    EXPECT_EQ(r.evaluation_limit_reached, c.limit_reached);
    EXPECT_EQ(r.XOPT.size(), 5u);
    // The limit's evaluations and the final one.
    if (c.limit_reached) {
      EXPECT_EQ(r.evaluations, c.limit + 1);
    }
  }
  Control control;
  control.max_evaluations = 10;
  const Result exact = solve_exact(recursing_problem(), 1, control);
  EXPECT_EQ(exact.status, Status::kInvalidProblem);
  EXPECT_NE(exact.message.find("EVALUATION LIMIT"), std::string::npos);
}

TEST(SolveProgress, BestPointCallbackGetsEachBetterRecordInTheProblemsCoordinates) {
  // The test objective's form in plain floats: the search recurses as on that one.
  Problem p = recursing_problem();
  p.objective = [](std::span<const float> x) {
    const auto n = static_cast<float>(x.size());
    float sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
      sum += (n - static_cast<float>(i)) * x[i] + std::sqrt(static_cast<float>(i + 1)) * x[i] * x[i] / n;
    return sum;
  };
  struct Seen {
    std::vector<float> x;
    float value;
    std::uint64_t evaluations;
  };
  std::vector<Seen> seen;
  Control control;
  control.best_point_interval = 0;
  control.best_point = [&](const BestPoint& b) {
    seen.push_back({std::vector<float>(b.x.begin(), b.x.end()), b.value, b.evaluations});
  };
  const Result r = solve(p, control);
  ASSERT_EQ(r.status, Status::kSolved);
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].x.size(), 5u);
    // The point the objective gave the value for.
    EXPECT_EQ(seen[i].value, p.objective(seen[i].x));
    EXPECT_LE(seen[i].evaluations, r.evaluations);
    if (i > 0) {
      EXPECT_GT(seen[i].value, seen[i - 1].value);
    }
  }
  // The enumeration never calls it.
  seen.clear();
  EXPECT_EQ(solve_exact(p, 1, control).status, Status::kSolved);
  EXPECT_TRUE(seen.empty());
}

// The objective of the recursing problem, counting its calls, with the stop
// asked for in call `stop_at`; with `stop_ends_the_call` that call throws the
// stop's exception instead of returning, as the Python binding does when its
// interrupt lands inside a call.
Problem stopping_problem(std::atomic<bool>& stop, std::atomic<int>& calls, int stop_at, bool stop_ends_the_call) {
  Problem p = recursing_problem();
  p.objective = [&stop, &calls, stop_at, stop_ends_the_call](std::span<const float> x) {
    if (++calls == stop_at) {
      stop = true;
      if (stop_ends_the_call) throw EvaluationStopped{};
    }
    float sum = 0;
    for (const float v : x) sum += v * v;
    return sum;
  };
  return p;
}

TEST(SolveStop, AnEvaluationEndedByTheStopEndsTheRunAsTheStopBeforeIt) {
  struct Case {
    const char* name;
    bool exact;
    int stop_at;  // the call the stop ends
  };
  for (const Case& c :
       {Case{"search", false, 40}, Case{"search, a recursive call", false, 120}, Case{"exact", true, 12}}) {
    SCOPED_TRACE(c.name);
    const auto run = [&](int stop_at, bool stop_ends_the_call) {
      std::atomic<bool> stop{false};
      std::atomic<int> calls{0};
      Control control;
      control.stop = &stop;
      const Problem p = stopping_problem(stop, calls, stop_at, stop_ends_the_call);
      return c.exact ? solve_exact(p, 1, control) : solve(p, control);
    };
    // The stop asked for in the call before, which returns: the run ends at
    // its safe point before this call.
    const Result before = run(c.stop_at - 1, false);
    ASSERT_EQ(before.status, Status::kStopped) << before.message;
    ASSERT_EQ(before.XOPT.size(), 5u);
    const Result ended = run(c.stop_at, true);
    ASSERT_EQ(ended.status, Status::kStopped) << ended.message;
    EXPECT_TRUE(ended.stopped);
    EXPECT_EQ(ended.XOPT, before.XOPT);
    EXPECT_EQ(ended.FUNC_VALUE, before.FUNC_VALUE);
    EXPECT_EQ(ended.evaluations, before.evaluations) << "the ended call is not counted";
    EXPECT_EQ(ended.RECURSIONS, before.RECURSIONS);
    EXPECT_TRUE(ended.message.empty()) << ended.message;
  }
}

TEST(SolveStop, AnEvaluationOfTheConvexityCheckEndedByTheStopKeepsTheAnswer) {
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  const Result full = solve(stopping_problem(stop, calls, 0, false));  // call 0 never comes
  ASSERT_EQ(full.status, Status::kSolved) << full.message;
  calls = 0;
  Control control;
  control.stop = &stop;
  control.check_objective = true;
  // The run's own evaluations all return; the check's fifth is ended.
  const Problem p = stopping_problem(stop, calls, static_cast<int>(full.evaluations) + 5, true);
  const Result r = solve(p, control);
  EXPECT_EQ(r.status, Status::kSolved) << r.message;
  EXPECT_EQ(r.XOPT, full.XOPT);
  EXPECT_EQ(r.evaluations, full.evaluations);
  EXPECT_FALSE(r.convexity_checked);
}

TEST(SolveStop, AnEvaluationEndedByTheStopBeforeTheFirstPointLeavesNone) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "search");
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    Control control;
    control.stop = &stop;
    const Problem p = stopping_problem(stop, calls, 1, true);
    const Result r = exact ? solve_exact(p, 1, control) : solve(p, control);
    EXPECT_EQ(r.status, Status::kStopped) << r.message;
    EXPECT_TRUE(r.XOPT.empty());
    EXPECT_EQ(r.evaluations, 0u);
  }
}

TEST(SolveStop, AnObjectivesOwnExceptionIsAFaultAndTheStopsOnTheOtherThreadsAreTheStop) {
  // Without a stop, an exception of the objective is the run's fault...
  Problem p = recursing_problem();
  std::atomic<int> calls{0};
  p.objective = [&calls](std::span<const float>) -> float {
    if (++calls == 40) throw std::runtime_error("no value here");
    return 0;
  };
  const Result fault = solve(p);
  EXPECT_EQ(fault.status, Status::kException);
  EXPECT_EQ(fault.message, "no value here");

  // ... and on several threads the stop that ends the calls under way still
  // leaves the best point: each call after the request ends by it, as every
  // interrupted call of a slow objective would.
  std::atomic<bool> stop{false};
  p.objective = [&stop, &calls](std::span<const float> x) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    if (++calls >= 400) stop = true;
    if (stop) throw EvaluationStopped{};
    float sum = 0;
    for (const float v : x) sum += v * v;
    return sum;
  };
  calls = 0;
  Control control;
  control.stop = &stop;
  control.threads = 4;
  const Result r = solve(p, control);
  ASSERT_EQ(r.status, Status::kStopped) << r.message;
  EXPECT_EQ(r.XOPT.size(), 5u);
  EXPECT_LT(r.evaluations, 400u);
}

TEST(SolveProgress, CallbackFollowsTheLevelBarAndTheExploredShare) {
  std::vector<Progress> seen;
  Control control;
  control.progress = [&](const Progress& p) { seen.push_back(p); };
  const Result r = solve(recursing_problem(), control);
  ASSERT_EQ(r.status, Status::kSolved) << r.message;
  ASSERT_EQ(r.RECURSIONS, 3);
  ASSERT_EQ(r.DEPTH, 3);
  // Three splits, each descending one level further: every call draws its
  // bar on entry, every split shows the explored share before its descent,
  // and the bar goes back up as the calls return.
  std::vector<int> levels;
  for (const Progress& p : seen) levels.push_back(p.level);
  EXPECT_EQ(levels, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 2, 1, 0}));
  ASSERT_FALSE(seen.empty());
  // The top-level call draws its bar before it has a vertex.
  EXPECT_EQ(seen.front().criterion, -1e38f);
  EXPECT_EQ(seen.front().explored_percent, 0);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].criterion, r.FUNC_VALUE) << "the first vertex is already the best";
    EXPECT_GE(seen[i].explored_percent, seen[i - 1].explored_percent) << "a chain of splits only adds to the share";
    EXPECT_LT(seen[i].explored_percent, 100);
    EXPECT_TRUE(std::isnan(seen[i].seconds_left)) << "the search has no estimate";
  }
  EXPECT_GT(seen[1].explored_percent, 0);
}

TEST(SolveProgress, ExactModeEstimatesTheTimeLeftAfterItsFirstSecond) {
  // 2520 vertices of half a millisecond each on one thread (the ten bounds
  // of [0, 1] summing to 5 with one coordinate closing): about 1.4 s.
  Problem p;
  p.XMIN.assign(10, 0);
  p.XMAX.assign(10, 1);
  p.K.assign(10, 1);
  p.A = 5;
  p.objective = [](std::span<const float> x) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    return x[0];
  };
  struct Seen {
    double at, seconds_left;
  };
  std::vector<Seen> seen;
  const auto start = std::chrono::steady_clock::now();
  const auto since_start = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  Control control;
  control.progress = [&](const Progress& q) { seen.push_back({since_start(), q.seconds_left}); };
  const Result r = solve_exact(p, 1, control);
  const double end = since_start();
  ASSERT_EQ(r.status, Status::kSolved) << r.message;
  ASSERT_GT(end, 1.2) << "too fast for an estimate";
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::isnan(seen.front().seconds_left));
  EXPECT_EQ(seen.back().seconds_left, 0) << "all done";
  const Seen* first = nullptr;
  for (const Seen& s : seen) {
    if (s.at < 0.9) {
      EXPECT_TRUE(std::isnan(s.seconds_left)) << "at " << s.at << " s";
    }
    if (!first && !std::isnan(s.seconds_left)) first = &s;
  }
  ASSERT_NE(first, nullptr);
  // In seconds, and near the truth: the vertices cost alike, but their share
  // among the candidates is uneven.
  const double truth = end - first->at;
  EXPECT_GT(first->seconds_left, truth / 3) << "at " << first->at << " s of " << end;
  EXPECT_LT(first->seconds_left, truth * 3) << "at " << first->at << " s of " << end;
}

// A planted subset sum, max of x^2 - x on [0, 1]^24 under w . x = W, with
// its terms: every vertex is 0 and nothing can be pruned.
Problem planted_subset_sum() {
  Problem p;
  for (int i = 1; i <= 24; ++i) {
    const float w = static_cast<float>(1 + (i * 37) % 101);
    p.XMIN.push_back(0);
    p.XMAX.push_back(1);
    p.K.push_back(w);
    if (i % 2 == 0) p.A += w;
  }
  p.terms = [](int, float x) { return x * x - x; };
  return p;
}

// A stop ends the bounded search of the subset sum with the best vertex so
// far and the bound proven until then.
TEST(SolveExact, AStoppedBoundedSearchGivesItsBestVertexAndTheBoundSoFar) {
  Problem p = planted_subset_sum();
  p.objective = [](std::span<const float> x) {
    float sum = 0;
    for (const float v : x) sum += v * v - v;
    return sum;
  };
  std::atomic<bool> stop{false};
  Control control;
  control.stop = &stop;
  std::thread timer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const Result r = solve_exact(p, 2, control);
  timer.join();
  ASSERT_EQ(r.status, Status::kStopped) << r.message;
  EXPECT_TRUE(r.bounded_search);
  EXPECT_FALSE(r.proof_complete);
  EXPECT_EQ(r.FUNC_VALUE, 0.0f);
  EXPECT_GE(r.bound, r.FUNC_VALUE);
  EXPECT_EQ(r.gap, r.bound - r.FUNC_VALUE);
  EXPECT_GT(r.nodes, 0u);
}

TEST(SolveExact, AnEvaluationEndedByTheStopLeavesTheBoundedSearchsBestVertexAndBound) {
  Problem p = planted_subset_sum();
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  p.objective = [&](std::span<const float> x) {
    if (++calls >= 2000) {
      stop = true;
      throw EvaluationStopped{};
    }
    float sum = 0;
    for (const float v : x) sum += v * v - v;
    return sum;
  };
  Control control;
  control.stop = &stop;
  const Result r = solve_exact(p, 2, control);
  ASSERT_EQ(r.status, Status::kStopped) << r.message;
  EXPECT_TRUE(r.bounded_search);
  EXPECT_FALSE(r.proof_complete);
  EXPECT_EQ(r.XOPT.size(), 24u);
  EXPECT_EQ(r.FUNC_VALUE, 0.0f);
  EXPECT_GE(r.bound, r.FUNC_VALUE);
  EXPECT_LT(r.evaluations, 2000u);
}

}  // namespace
}  // namespace cutbox
