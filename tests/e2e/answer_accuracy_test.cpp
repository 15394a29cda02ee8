// The answer's accuracy through the real program, on two generated problems
// kept as fixtures: off_balance.QPL (cutbox-make-problem 5 14 --coarse),
// whose search credits a point 0.25 off the balance, so that the repair
// lowers the value below the best vertex; outside_bound.QPL
// (cutbox-make-problem 5 11 --tied), whose repair puts the basis coordinate
// outside its bounds, above every vertex.  The plain report stays as the
// method writes it; the notes, the JSON and the checking runs' lines tell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/json_reader.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

std::string fixture(const std::string& name) {
  return read_file(std::string(CUTBOX_SOURCE_DIR) + "/tests/fixtures/" + name);
}

// The result file's lines from the statistics' last line to the time lines.
std::vector<std::string> tail_lines(const std::string& result) {
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string& l : file_lines(result)) {
    if (l.rfind("PROGRAM STARTED AT", 0) == 0) break;
    if (in) lines.push_back(l);
    in = in || l.rfind("SUM OF SUPPORT CONSTR. FAILURES", 0) == 0 || l.rfind("VERTICES EVALUATED", 0) == 0;
  }
  return lines;
}

constexpr const char* kOffBalanceNote =
    "cutbox: the answer may not be optimal: the search credited a point -.25 off the balance, beyond rounding, "
    "before the repair closed it (check it with --verify, or solve with --exact)\n";
constexpr const char* kOutsideBoundNotes =
    "cutbox: the answer may not be optimal: the search credited a point -1.917352E-02 off the balance, beyond "
    "rounding, before the repair closed it (check it with --verify, or solve with --exact)\n"
    "cutbox: the answer may not be optimal: the repair left it 1.917352E-02 beyond the bound 0 of variable 5 "
    "(check it with --verify, or solve with --exact)\n";

TEST(AnswerAccuracyRun, PlainRunKeepsItsReportAndTellsOnStandardErrorAndInTheJson) {
  struct Case {
    const char* file;
    const char* notes;
    const char* residual;
    const char* bound_variable;  // nullptr: null
    const char* bound;
    const char* excess;
  };
  const Case cases[] = {
      {"off_balance.QPL", kOffBalanceNote, "-0.25", nullptr, nullptr, nullptr},
      {"outside_bound.QPL", kOutsideBoundNotes, "-0.019173518", "5", "0", "0.019173518"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ProgramLayout layout;
    layout.write_problem(fixture(c.file));
    const Finished run = run_cutbox(layout, {"-q", "--json", "../DATA/r.json"});
    ASSERT_TRUE(run.exited_with(0)) << run.err;
    EXPECT_EQ(run.err, c.notes);
    EXPECT_EQ(tail_lines(layout.result()), std::vector<std::string>{""});
    const JsonValue result = JsonReader::parse(read_file(layout.data_dir() + "/r.json"))["result"];
    EXPECT_TRUE(result["off_balance"].boolean);
    EXPECT_EQ(result["balance_residual"].text, c.residual);
    if (c.bound_variable == nullptr) {
      EXPECT_TRUE(result["bound_variable"].is_null());
      EXPECT_TRUE(result["bound_excess"].is_null());
    } else {
      EXPECT_EQ(result["bound_variable"].text, c.bound_variable);
      EXPECT_EQ(result["violated_bound"].text, c.bound);
      EXPECT_EQ(result["bound_excess"].text, c.excess);
    }
  }
}

TEST(AnswerAccuracyRun, VerifyWritesTheLinesAndNamesTheBetterVertex) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;  // after the statistics, before the times
    const char* best_vertex_x;       // the JSON check's, nullptr: null
  };
  const Case cases[] = {
      {"off_balance.QPL",
       {"CHECK: BEST VERTEX VALUE =   3548.786 ", "BEST VERTEX IS BETTER BY     4.585449 ",
        "BEST VERTEX-ARGUMENT:", " 1            -41 ", " 2            -16 ", " 3             18 ", " 4             40 ",
        " 5             74 ", "CRITERION POINT OFF THE BALANCE BY        -.25 ", ""},
       "-41 -16 18 40 74 "},
      {"outside_bound.QPL",
       {"CHECK: BEST VERTEX VALUE =   202.9253 ", "ANSWER IS BETTER THAN THE BEST VERTEX BY   1.983643E-04 ",
        "CRITERION POINT OFF THE BALANCE BY        -1.917352E-02 ",
        "ANSWER OUTSIDE ITS BOUNDS: No.i =          5            BY             1.917352E-02 ", ""},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ProgramLayout layout;
    layout.write_problem(fixture(c.file));
    const Finished run = run_cutbox(layout, {"-q", "--verify", "--json", "../DATA/r.json"});
    ASSERT_TRUE(run.exited_with(0)) << run.err;
    EXPECT_EQ(run.err, "");  // the report says it, with the check beside it
    EXPECT_EQ(tail_lines(layout.result()), c.lines);
    const JsonValue check = JsonReader::parse(read_file(layout.data_dir() + "/r.json"))["check"];
    if (c.best_vertex_x == nullptr) {
      EXPECT_TRUE(check["best_vertex_x"].is_null());
    } else {
      std::string x;
      for (const JsonValue& v : check["best_vertex_x"].items) x += v.text + " ";
      EXPECT_EQ(x, c.best_vertex_x);
    }
  }
}

TEST(AnswerAccuracyRun, ExactModesVertexMeetsItsBoundsAndBalanceWithoutALine) {
  ProgramLayout layout;
  layout.write_problem(fixture("outside_bound.QPL"));
  const Finished run = run_cutbox(layout, {"-q", "--exact"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& line : tail_lines(layout.result())) {
    EXPECT_EQ(line.rfind("CRITERION POINT", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("ANSWER OUTSIDE", 0), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace cutbox::testing
