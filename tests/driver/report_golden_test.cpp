// The whole run on the worked example: the result file byte for byte against
// the kept golden file, and the screen before and after the search.  One run
// takes the search's outcome from a double (the figures the report example
// assumes), the other runs the real search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/program_run.h"
#include "tests/support/in_process_run.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::file_lines;
using testing::read_file;

const std::string kGolden = std::string(CUTBOX_SOURCE_DIR) + "/tests/golden/";

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// The start of the run, then its end: 09:15:02 and 09:15:09 on 21 March 1994.
// A third reading would show as 23:59:59 and be caught by the byte comparison.
class RunClock final : public Clock {
 public:
  ClockReading now() override {
    ++reads;
    if (reads == 1) return {1994, 3, 21, 9, 15, 2, 0};
    if (reads == 2) return {1994, 3, 21, 9, 15, 9, 0};
    return {1994, 3, 21, 23, 59, 59, 0};
  }
  int reads = 0;
};

// One run of the program on the worked example in a scratch directory, the
// screen in memory and standard output captured.
class WorkedExampleRun : public ::testing::Test, protected testing::InProcessRun {
 protected:
  void run(std::function<void(RunState&, SearchControl&)> search) {
    write_problem(read_file(kGolden + "worked_example/SYSIN.QPL"));
    env.ports.clock = &run_clock;
    env.ports.settle_screen = [this] { ++settled; };
    env.ports.wait_for_key = [this] { ++key_waits; };
    env.ports.search = std::move(search);
    EXPECT_EQ(run_program(), 0);
  }

  RunClock run_clock;
  int settled = 0;
  int key_waits = 0;
};

// The search's outcome that the report example assumes: the best vertex
// y = (10, 5, -5) in scaled coordinates (x = (10, 2.5, 5) with K = (1, 2, -1)),
// 7 recursive calls, depth 3, no support failures.  The basis component is
// left a quarter off the balance and OPT_VALUE is wrong, so the report shows
// the driver's repaired point and its own value of the objective.
void worked_example_outcome(RunState& run, std::int16_t basis) {
  run.XOPT(1) = 10;
  run.XOPT(2) = 5;
  run.XOPT(3) = -5;
  run.XOPT(basis) = to_single(wide(run.XOPT(basis)) + 0.25L);
  run.OPT_BASIS = basis;
  run.OPT_VALUE = 0;
  run.LEVEL = 0;
  run.RECURSIONS = 7;
  run.DEPTH = 3;
  run.SUPPORT_FAILURES = 0;
}

TEST_F(WorkedExampleRun, ResultFileIsTheWorkedExampleWhateverTheBasis) {
  for (std::int16_t basis = 1; basis <= 3; ++basis) {
    SCOPED_TRACE(basis);
    run_clock.reads = 0;
    stdout_bytes.clear();
    run([basis](RunState& r, SearchControl&) { worked_example_outcome(r, basis); });
    EXPECT_EQ(result(), read_file(kGolden + "worked_example/RESULT.QPL"));
    EXPECT_EQ(run_clock.reads, 2);
    EXPECT_EQ(stdout_bytes, std::string(10, '\a'));
  }
  EXPECT_EQ(key_waits, 0);
}

TEST_F(WorkedExampleRun, ScreenShowsTheFrameOverTheEchoDuringTheSearch) {
  std::vector<std::string> rows;
  run([this, &rows](RunState& r, SearchControl&) {
    for (int row = 1; row <= Screen::kRows; ++row) rows.push_back(screen.row_text(row));
    worked_example_outcome(r, 2);
  });
  ASSERT_EQ(rows.size(), 24u);
  const std::string tick(1, static_cast<char>(193));
  const std::string line19(19, static_cast<char>(196));
  EXPECT_EQ(rows[0], padded(""));
  EXPECT_EQ(rows[1], padded("CURRENT RECURSION LEVEL: "));
  EXPECT_EQ(rows[2], padded(""));
  EXPECT_EQ(rows[3], line19 + tick + line19 + tick + line19 + tick + line19 + tick);
  EXPECT_EQ(rows[4], padded(std::string(18, ' ') + "10" + std::string(18, ' ') + "20" + std::string(18, ' ') + "30" +
                            std::string(18, ' ') + "40"));
  EXPECT_EQ(rows[5], padded(""));
  // Rows 7 to 22: the same echo lines as the first 16 lines of the file.
  const std::vector<std::string> file = file_lines(read_file(kGolden + "worked_example/RESULT.QPL"));
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i + 7);
    EXPECT_EQ(rows[static_cast<std::size_t>(i + 6)], padded(file[static_cast<std::size_t>(i)]));
  }
  EXPECT_EQ(rows[22], padded(""));
  EXPECT_EQ(rows[23], padded(""));
}

TEST_F(WorkedExampleRun, ScreenShowsTheResultBlockFromRowOneAfterTheSearch) {
  run([](RunState& r, SearchControl&) { worked_example_outcome(r, 3); });
  const std::vector<std::string> expected = {
      "",
      "THE RESULT OF OPTIMIZATION:",
      "VECTOR-ARGUMENT:",
      "No.i           Xi opt",
      " 1             10 ",
      " 2             2.5 ",
      " 3             5 ",
      "",
      "FUNC.VALUE =   90.71336 ",
      "",
      "SUM OF RECURSIONS =  7      DEPTH OF RECURSION =  3 ",
      "SUM OF SUPPORT CONSTR. FAILURES =  0 ",
      "",
      "PROGRAM STARTED AT 09:15:02  03-21-1994,",
      "    ...FINISHED AT 09:15:09  03-21-1994.",
  };
  for (int row = 1; row <= Screen::kRows; ++row) {
    SCOPED_TRACE(row);
    const std::size_t i = static_cast<std::size_t>(row - 1);
    EXPECT_EQ(screen.row_text(row), padded(i < expected.size() ? expected[i] : ""));
  }
  EXPECT_EQ(screen.cursor_row(), 16);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_GE(settled, 1);
}

// The real search on the worked example.  Its answer is the best vertex; the
// statistics are whatever the search gives and are kept in the golden file.
TEST_F(WorkedExampleRun, RealSearchFindsTheBestVertexAndKeepsItsGoldenReport) {
  run({});
  const std::string bytes = result();
  EXPECT_EQ(bytes, read_file(kGolden + "worked_example_search/RESULT.QPL"));
  const std::vector<std::string> lines = file_lines(bytes);
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[21], " 1             10 ");
  EXPECT_EQ(lines[22], " 2             2.5 ");
  EXPECT_EQ(lines[23], " 3             5 ");
  EXPECT_EQ(lines[25], "FUNC.VALUE =   90.71336 ");
  EXPECT_EQ(screen.row_text(9), padded("FUNC.VALUE =   90.71336 "));
  EXPECT_EQ(stdout_bytes, std::string(10, '\a'));
}

}  // namespace
}  // namespace cutbox
