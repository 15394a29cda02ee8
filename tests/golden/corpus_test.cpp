// The regression corpus: every case under tests/golden/corpus/<case>/ is run
// in-process on its SYSIN.QPL with the clock fixed, and must give its
// RESULT.QPL byte for byte, the same screen rows when the search returns
// (SCREEN.TXT: rows 1..24 of the progress screen and the echo, code page 437,
// each row ended by a line feed) and the same number of objective
// evaluations (EVALUATIONS).  Any change of the search's arithmetic or order
// of work shows in at least one of them.
//
// To record the expected files of a case directory holding only its
// SYSIN.QPL, run this test with CUTBOX_RECORD_GOLDEN=1 in the environment
// (tests/golden/make-corpus does so for a new corpus).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/program_run.h"
#include "driver/screen.h"
#include "tests/support/in_process_run.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// CUTBOX_CORPUS_DIR points the test at another set of cases (to choose new ones).
const fs::path kCorpus = std::getenv("CUTBOX_CORPUS_DIR") != nullptr
                             ? fs::path(std::getenv("CUTBOX_CORPUS_DIR"))
                             : fs::path(CUTBOX_SOURCE_DIR) / "tests" / "golden" / "corpus";

std::vector<std::string> corpus_cases() {
  std::vector<std::string> cases;
  if (fs::is_directory(kCorpus))
    for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus))
      if (fs::exists(entry.path() / "SYSIN.QPL")) cases.push_back(entry.path().filename().string());
  std::sort(cases.begin(), cases.end());
  return cases;
}

struct Outcome {
  std::string result;
  std::string screen;
  std::string evaluations;
};

// One run as the program makes it, with the clock at 09:15:02 on 21 March 1994
// and an in-memory screen without a view.  threads other than 1: the support
// steps of every cut, and the climbs' evaluations ahead of need, on that many
// threads (0: one per core), whatever an evaluation costs.
Outcome run_case(const fs::path& problem, unsigned threads = 1) {
  testing::InProcessRun program;
  Outcome outcome;
  program.env.problem_path = problem.string();
  program.env.options.threads = threads;
  program.env.ports.search = [&](RunState& run, SearchControl& control) {
    if (threads != 1) {
      control.parallel_evaluation_seconds = 0;
      control.ahead_evaluation_seconds = 0;
    }
    search_whole_box(run, control);
    outcome.evaluations = std::to_string(run.objective_link.evaluations) + "\n";
    for (int row = 1; row <= Screen::kRows; ++row) outcome.screen += program.screen.row_text(row) + "\n";
  };
  program.run_program();
  outcome.result = program.result();
  return outcome;
}

bool recording() {
  const char* flag = std::getenv("CUTBOX_RECORD_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, RunGivesTheRecordedResultScreenAndEvaluationCount) {
  const fs::path dir = kCorpus / GetParam();
  const Outcome outcome = run_case(dir / "SYSIN.QPL");
  if (recording()) {
    write_file((dir / "RESULT.QPL").string(), outcome.result);
    write_file((dir / "SCREEN.TXT").string(), outcome.screen);
    write_file((dir / "EVALUATIONS").string(), outcome.evaluations);
    return;
  }
  ASSERT_TRUE(fs::exists(dir / "RESULT.QPL")) << "no recorded result for " << dir;
  // The texts are compared whole, so a failure shows the first differing line.
  EXPECT_EQ(read_file((dir / "EVALUATIONS").string()), outcome.evaluations);
  EXPECT_EQ(read_file((dir / "RESULT.QPL").string()), outcome.result);
  EXPECT_EQ(read_file((dir / "SCREEN.TXT").string()), outcome.screen);
}

// The support steps of each cut on 2 threads and on one per core give the
// same run to the last bit: result, screen and evaluation count.
TEST_P(Corpus, SupportStepsOnSeveralThreadsGiveTheSameRun) {
  const fs::path dir = kCorpus / GetParam();
  if (recording()) GTEST_SKIP() << "recording";
  for (const unsigned threads : {2u, 0u}) {
    SCOPED_TRACE(threads == 0 ? "one thread per core" : "2 threads");
    const Outcome outcome = run_case(dir / "SYSIN.QPL", threads);
    EXPECT_EQ(read_file((dir / "EVALUATIONS").string()), outcome.evaluations);
    EXPECT_EQ(read_file((dir / "RESULT.QPL").string()), outcome.result);
    EXPECT_EQ(read_file((dir / "SCREEN.TXT").string()), outcome.screen);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Corpus, ::testing::ValuesIn(corpus_cases()),
                         [](const ::testing::TestParamInfo<std::string>& case_info) { return case_info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

}  // namespace
}  // namespace cutbox
