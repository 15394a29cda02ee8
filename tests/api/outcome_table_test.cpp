// The one table of how a run ends, against the spellings the documents give
// each interface: the exit status of --exit-status (docs/command-line.md),
// the JSON "outcome" (docs/json-result.md), the library's Status
// (cutbox/solver.h) and the Python package's status (docs/python.md).
#include <gtest/gtest.h>

#include <string_view>

#include "cutbox/solver.h"
#include "driver/run_outcome.h"

namespace cutbox {
namespace {

struct Spelling {
  RunOutcome outcome;
  std::string_view json;
  int exit_status;
  Status library;
  std::string_view python_name;
  int python;
};

TEST(OutcomeTable, EachOutcomeIsSpelledAsTheDocumentsSay) {
  const Spelling spellings[] = {
      {RunOutcome::kSolved, "solved", 0, Status::kSolved, "SOLVED", 0},
      {RunOutcome::kInterrupted, "interrupted", 3, Status::kStopped, "STOPPED", 1},
      {RunOutcome::kEmptyFeasibleSet, "empty feasible set", 4, Status::kEmptySet, "EMPTY_SET", 2},
      {RunOutcome::kFatalStop, "stopped", 1, Status::kFatalStop, "FATAL_STOP", 3},
      {RunOutcome::kRejected, "rejected", 5, Status::kInvalidProblem, "INVALID", 4},
      // The library's alone: Python raises the caller's exception instead.
      {RunOutcome::kException, "exception", 1, Status::kException, "", -1},
  };
  for (const Spelling& s : spellings) {
    const OutcomeRow& row = outcome_row(s.outcome);
    SCOPED_TRACE(s.json);
    EXPECT_EQ(row.outcome, s.outcome);
    EXPECT_EQ(row.json, s.json);
    EXPECT_EQ(row.exit_status, s.exit_status);
    EXPECT_EQ(static_cast<Status>(row.library), s.library);
    EXPECT_EQ(row.python_name, s.python_name);
    EXPECT_EQ(row.python, s.python);
  }
}

TEST(OutcomeTable, NoOutcomeTakesTheStatusOfAnErrorOfTheArguments) {
  for (const OutcomeRow& row : kOutcomes) EXPECT_NE(row.exit_status, 2) << row.json;
  EXPECT_EQ(kExitArguments, 2);
}

}  // namespace
}  // namespace cutbox
