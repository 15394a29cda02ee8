// The program as an MPI job (the build with -DCUTBOX_MPI=ON): on 1, 2 and 4
// ranks it writes the result file of one process, bit for bit, for random
// problems, ties and an empty set; stopped and resumed from its checkpoint
// it ends with that file too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace cutbox::testing {
namespace {

// Each rank on two threads: four ranks stay light on a loaded machine.
std::string mpirun(int ranks) {
  return "mpirun --allow-run-as-root --oversubscribe -np " + std::to_string(ranks) + " ";
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The result file without its two time lines and a resumed run's line.
std::string without_times(const std::string& result) {
  std::string kept;
  for (const std::string& line : file_lines(result))
    if (line.find("PROGRAM STARTED AT") == std::string::npos && line.find("...FINISHED AT") == std::string::npos &&
        line.rfind("RESUMED: ", 0) != 0)
      kept += line + "\r\n";
  return kept;
}

// The problem with its balance A far beyond the box: no vertex.
std::string replaced_balance(const std::string& problem) {
  const std::size_t heading = problem.find("BALANCE A\r\n");
  const std::size_t line = heading + std::string("BALANCE A\r\n").size();
  const std::size_t end = problem.find("\r\n", line);
  return problem.substr(0, line) + "1000000" + problem.substr(end);
}

class MpiRun : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  void generate(const std::string& name, int M, int seed, const std::string& flag = "") const {
    ASSERT_EQ(shell(std::string(CUTBOX_MAKE_PROBLEM) + " " + std::to_string(M) + " " + std::to_string(seed) + " " +
                    flag + " > " + path(name)),
              0);
  }
  // The program on `ranks` ranks (0: one process without mpirun); its exit status.
  int run(int ranks, const std::string& problem, const std::string& result, const std::string& more = "") const {
    const std::string program = std::string(CUTBOX_PROGRAM) +
                                " --quiet --exact --plain-enumeration --exit-status --threads 2 " + more + " " +
                                path(problem) + " " + path(result) + " > /dev/null 2>> " + path("stderr.txt");
    return shell(ranks == 0 ? program : mpirun(ranks) + program);
  }
  ScratchDir dir_;
};

TEST_F(MpiRun, EveryNumberOfRanksWritesTheResultFileOfOneProcess) {
  generate("random16.qpl", 16, 1);
  generate("tied20.qpl", 20, 2, "--tied");
  generate("random24.qpl", 24, 3);
  // No vertex: the balance beyond the box.
  write_file(path("empty.qpl"), replaced_balance(read_file(path("random16.qpl"))));
  for (const char* problem : {"random16.qpl", "tied20.qpl", "random24.qpl", "empty.qpl"}) {
    SCOPED_TRACE(problem);
    // PERMITABLE SET IS EMPTY has the status 4 with --exit-status.
    const int status = std::string(problem) == "empty.qpl" ? 4 : 0;
    ASSERT_EQ(run(0, problem, "one.res"), status);
    const std::string one = without_times(read_file(path("one.res")));
    for (const int ranks : {1, 2, 4}) {
      SCOPED_TRACE(ranks);
      EXPECT_EQ(run(ranks, problem, "job.res"), status);
      EXPECT_EQ(without_times(read_file(path("job.res"))), one);
    }
  }
}

TEST_F(MpiRun, AJobStoppedAndResumedWritesTheWholeRunsFile) {
  generate("random23.qpl", 23, 5);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run(0, "random23.qpl", "one.res"), 0);
  // Four ranks do the work of one process in about a quarter of its time:
  // a limit of a twelfth stops the job a few times whatever the machine's speed.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.3f", std::max(0.02, seconds / 12));
  int runs = 0, status = 3;
  while (status == 3 && runs < 40) {
    status =
        run(4, "random23.qpl", "job.res", std::string("--time-limit ") + limit + " --checkpoint " + path("job.ckpt"));
    ++runs;
  }
  ASSERT_EQ(status, 0);
  EXPECT_GE(runs, 2);
  EXPECT_EQ(without_times(read_file(path("job.res"))), without_times(read_file(path("one.res"))));
}

}  // namespace
}  // namespace cutbox::testing
