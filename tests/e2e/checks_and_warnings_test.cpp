// The checks of the problem and the warnings of the search, run through the
// real program: a problem the search cannot handle stops with its one-line
// message after the echo; large volumes and a lost DELTA_FUNC do not stop a
// run, which ends with its report.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/problem_text.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

std::string planned_stop_after(const std::string& message) {
  return message + "\n\n\nSTOP in module CUTBOX   at address 0001:0000\n";
}
const std::string kWarning = "DELTA_FUNC IS LOST IN CRITERION: THE SEARCH MAY TAKE HOURS";

// A problem file from its records: "J XMIN XMAX" lines, "J K" lines, then A,
// DELTA1, DELTA_FUNC and DELTA2, lines ended by CR LF.
std::string problem(const std::string& count, const std::vector<std::string>& bounds,
                    const std::vector<std::string>& coefficients, const std::string& A,
                    const std::string& DELTA1 = ".01", const std::string& DELTA_FUNC = ".001") {
  return problem_file({"CHECKED PROBLEM", count, bounds, coefficients, A, DELTA1, DELTA_FUNC, ".05"});
}

// The echo of a three-variable problem with A = 10 and the given lines.
std::string echo(const std::string& bounds, const std::string& coefficients,
                 const std::string& tolerances = "DELTA1 = .01  DELTA_FUNC = .001 \r\n") {
  return "M =            3 \r\n\r\nNo.i            XMINi         XMAXi\r\n" + bounds + "\r\nNo.i            Ki\r\n" +
         coefficients + "\r\nA =            10           \r\n\r\n" + tolerances + "DELTA2 = .05 \r\n";
}
const std::vector<std::string> kBounds = {"1 0 10", "2 0 10", "3 -5 5"};
const std::vector<std::string> kCoefficients = {"1 1", "2 2", "3 -1"};
const std::string kBoundsEcho =
    " 1             0             10 \r\n 2             0             10 \r\n 3            -5             5 \r\n";
const std::string kCoefficientsEcho = " 1             1 \r\n 2             2 \r\n 3            -1 \r\n";

void expect_clean_end(const ProgramRun& run) {
  EXPECT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.status, 0);
}

TEST(ProblemChecksRun, StopAfterTheEchoWithTheMessageOfTheFault) {
  std::vector<std::string> many;
  for (int i = 1; i <= 21; ++i) many.push_back(std::to_string(i) + " 0 1");
  std::vector<std::string> ones(21, "1 1");
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
    std::string result;
  };
  const Case cases[] = {
      // Stopped before any record is read: nothing is echoed.
      {"21 variables", problem("21", many, ones, "10"),
       "NUMBER OF VARIABLES M = 21 IS NOT 1 TO 20 (--exact TAKES UP TO 32766)", ""},
      {"a count that rounds to 0", problem(".3", kBounds, kCoefficients, "10"),
       "NUMBER OF VARIABLES M = 0 IS NOT 1 TO 20", ""},
      {"a zero coefficient", problem("3", kBounds, {"1 1", "2 0", "3 -1"}, "10"), "COEFFICIENT K(2) IS 0",
       echo(kBoundsEcho, " 1             1 \r\n 2             0 \r\n 3            -1 \r\n")},
      {"reversed bounds", problem("3", {"1 0 10", "2 0 10", "3 6 5"}, kCoefficients, "10"), "XMIN(3) IS ABOVE XMAX(3)",
       echo(
           " 1             0             10 \r\n 2             0             10 \r\n 3             6             5 \r\n",
           kCoefficientsEcho)},
      {"a fixed variable", problem("3", {"1 0 10", "2 4 4", "3 -5 5"}, kCoefficients, "10"),
       "XMIN(2) = XMAX(2): FOLD FIXED VARIABLE 2 INTO A",
       echo(
           " 1             0             10 \r\n 2             4             4 \r\n 3            -5             5 \r\n",
           kCoefficientsEcho)},
      {"DELTA1 zero", problem("3", kBounds, kCoefficients, "10", "0"), "DELTA1 IS NOT ABOVE 0",
       echo(kBoundsEcho, kCoefficientsEcho, "DELTA1 = 0    DELTA_FUNC = .001 \r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramLayout layout;
    layout.write_problem(c.bytes);
    const ProgramRun run = layout.run();
    expect_clean_end(run);
    EXPECT_TRUE(ends_with(run.out, planned_stop_after(c.message))) << run.out;
    EXPECT_EQ(layout.result(), c.result);
  }
}

// The result file's lines from the point to the statistics.
std::string answer_of(const std::string& result) {
  const std::size_t from = result.find("VECTOR-ARGUMENT:");
  const std::size_t to = result.find("\r\nSUM OF RECURSIONS");
  if (from == std::string::npos || to == std::string::npos) return "no answer in: " + result;
  return result.substr(from, to - from);
}

TEST(ProblemChecksRun, LoneFixedVariableRunsToItsReport) {
  ProgramLayout layout;
  layout.write_problem(problem("1", {"1 4 4"}, {"1 2"}, "8"));
  const ProgramRun run = layout.run();
  expect_clean_end(run);
  EXPECT_TRUE(ends_as_finished_transcript(run.out));
  // f(4) = 1 * 4 + sqrt(1) * 4^2 / 1 = 20.
  EXPECT_EQ(answer_of(layout.result()),
            "VECTOR-ARGUMENT:\r\nNo.i        Xi opt\r\n 1             4 \r\n\r\nFUNC.VALUE =   20 \r\n");
}

// The volume of twenty ranges of 100 is 1E40, beyond the single range: it
// only feeds the explored share and must not stop the run.
TEST(WideVolumeRun, TwentyVariablesOfRangeHundredRunToTheirReport) {
  std::vector<std::string> bounds, coefficients;
  for (int i = 1; i <= 20; ++i) {
    bounds.push_back(std::to_string(i) + " 0 100");
    coefficients.push_back(std::to_string(i) + " 1");
  }
  ProgramLayout layout;
  layout.write_problem(problem("20", bounds, coefficients, "100"));
  const ProgramRun run = layout.run();
  expect_clean_end(run);
  EXPECT_TRUE(ends_as_finished_transcript(run.out));
  // One variable at 100, the rest at 0: f = (21 - j) 100 + sqrt(j) 10000 / 20,
  // largest for j = 6: 1500 + 500 sqrt(6) = 2724.745.
  std::string point;
  for (int i = 1; i <= 20; ++i)
    point += " " + std::to_string(i) + (i < 10 ? "             " : "            ") + (i == 6 ? "100" : "0") + " \r\n";
  EXPECT_EQ(answer_of(layout.result()),
            "VECTOR-ARGUMENT:\r\nNo.i        Xi opt\r\n" + point + "\r\nFUNC.VALUE =   2724.745 \r\n");
}

TEST(ToleranceWarningRun, WarnsOnceWhereDeltaFuncIsLostAndReportsAsUsual) {
  // Values near 7E11: the spacing of singles there is 65536, far above 0.001.
  ProgramLayout layout;
  layout.write_problem(problem("3", {"1 0 1000000", "2 0 1000000", "3 0 1000000"}, {"1 1", "2 1", "3 1"}, "1500000"));
  const ProgramRun run = layout.run();
  expect_clean_end(run);
  EXPECT_TRUE(ends_as_finished_transcript(run.out));
  const std::size_t first = run.out.find(kWarning + "\n");
  EXPECT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(kWarning, first + 1), std::string::npos) << "once per run";
  // x3 = 1E6, x2 = 5E5: f = 2E6 + (sqrt(2) 2.5E11 + sqrt(3) 1E12) / 3 = 6.952034E+11.
  EXPECT_EQ(answer_of(layout.result()),
            "VECTOR-ARGUMENT:\r\nNo.i        Xi opt\r\n 1             0 \r\n 2             500000 \r\n"
            " 3             1000000 \r\n\r\nFUNC.VALUE =   6.952034E+11 \r\n");
}

TEST(ToleranceWarningRun, NotWrittenWhereDeltaFuncCounts) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const ProgramRun run = layout.run();
  expect_clean_end(run);
  EXPECT_EQ(run.out.find("DELTA_FUNC IS LOST"), std::string::npos);
}

}  // namespace
}  // namespace cutbox::testing
