// The program as an MPI job (the build with -DCUTBOX_MPI=ON): on 1, 2 and 4
// ranks it writes the result file of one process, bit for bit, for random
// problems, ties and an empty set; stopped and resumed from its checkpoint
// it ends with that file too; a rank killed mid-run ends the job, and the
// checkpoint it leaves resumes in one process to that file; a fault of the
// objective on a rank other than 0 ends the job as one on rank 0 does, and so
// does its refusal to start there; a rank out of memory stops the job with a
// checkpoint that resumes; a rank without rank 0's objective is refused
// before any work.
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

#include "checkpoint/checkpoint_file.h"
#include "driver/program_run.h"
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

// The problem with its balance A far beyond the box: no vertex.
std::string replaced_balance(const std::string& problem) {
  const std::size_t heading = problem.find("BALANCE A\r\n");
  const std::size_t line = heading + std::string("BALANCE A\r\n").size();
  const std::size_t end = problem.find("\r\n", line);
  return problem.substr(0, line) + "1000000" + problem.substr(end);
}

// Polls `ready` every few milliseconds for at most `limit`; whether it came.
template <typename Ready>
bool wait_for(const Ready& ready, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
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
  int run(int ranks, const std::string& problem, const std::string& result, const std::string& more = "",
          int threads = 2) const {
    return shell(ranks == 0 ? command(problem, result, more, threads)
                            : mpirun(ranks) + command(problem, result, more, threads));
  }
  std::string command(const std::string& problem, const std::string& result, const std::string& more,
                      int threads) const {
    return std::string(CUTBOX_PROGRAM) + " --quiet --exact --plain-enumeration --exit-status --threads " +
           std::to_string(threads) + " " + more + " " + path(problem) + " " + path(result) + " > /dev/null 2>> " +
           path("stderr.txt");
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
    const std::string one = without_run_times(read_file(path("one.res")));
    for (const int ranks : {1, 2, 4}) {
      SCOPED_TRACE(ranks);
      EXPECT_EQ(run(ranks, problem, "job.res"), status);
      EXPECT_EQ(without_run_times(read_file(path("job.res"))), one);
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
  EXPECT_EQ(without_run_times(read_file(path("job.res"))), without_run_times(read_file(path("one.res"))));
}

TEST_F(MpiRun, ARankKilledMidRunEndsTheJobAndItsCheckpointResumes) {
  // One thread a rank: the job outlasts the checkpoint's period several
  // times over even on a machine much faster than this one.
  generate("random28.qpl", 28, 7);
  // The uninterrupted run beside the job, on cores the job leaves free.
  int one_status = -1;
  std::thread one([&] { one_status = run(0, "random28.qpl", "one.res", "", 8); });
  struct Joined {
    std::thread& thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } joined{one};

  // Each rank's process id, by the rank's number that mpirun gives it.
  const std::string ckpt = path("job.ckpt");
  const std::string job = mpirun(3) + "sh -c 'echo $$ > " + path("pid.") + "$OMPI_COMM_WORLD_RANK; exec " +
                          command("random28.qpl", "job.res", "--checkpoint " + ckpt, 1) + "' 2> " +
                          path("job-stderr.txt");
  const pid_t launcher = fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", job.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(launcher, launcher);
  int status = 0;
  bool ended = false;
  const auto job_ended = [&] {
    ended = ended || waitpid(launcher, &status, WNOHANG) == launcher;
    return ended;
  };
  // A job that outlives the test is killed with all its processes.
  const auto end_job = [&] {
    if (job_ended()) return;
    kill(-launcher, SIGKILL);
    waitpid(launcher, &status, 0);
  };

  // The kill comes after the first periodic write, so that the checkpoint
  // holds work done: the one written at the start (no unit done) must have
  // been replaced.
  std::string first;
  const bool written = wait_for(
      [&] {
        first = std::filesystem::exists(ckpt) ? read_file(ckpt) : "";
        return !first.empty() || job_ended();
      },
      std::chrono::seconds(30));
  const bool rewritten =
      written && !ended && wait_for([&] { return read_file(ckpt) != first || job_ended(); }, std::chrono::seconds(30));
  pid_t rank1 = 0;
  const bool known = rewritten && !ended &&
                     wait_for(
                         [&] {
                           std::istringstream(read_file(path("pid.1"))) >> rank1;
                           return rank1 > 0;
                         },
                         std::chrono::seconds(5));
  if (!known) {
    end_job();
    FAIL() << "the job ended or stalled before its checkpoint was rewritten";
  }
  ASSERT_EQ(kill(rank1, SIGKILL), 0);

  // The job ends by itself soon after, with mpirun's word of the rank.
  const bool ended_soon = wait_for(job_ended, std::chrono::seconds(30));
  end_job();
  ASSERT_TRUE(ended_soon) << "the job did not end after rank 1 was killed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  const std::string said = read_file(path("job-stderr.txt"));
  EXPECT_NE(said.find("rank 1"), std::string::npos) << said;
  EXPECT_NE(said.find("exited on signal 9"), std::string::npos) << said;

  // The checkpoint left behind reads, with some but not all units done.
  const CheckpointReading left = read_checkpoint(ckpt, std::string(kVersion));
  ASSERT_EQ(left.status, CheckpointReading::Status::kRead) << left.reason;
  ASSERT_FALSE(left.checkpoint.done.empty());
  EXPECT_FALSE(left.checkpoint.done.size() == 1 && left.checkpoint.done[0].begin == 0 &&
               left.checkpoint.done[0].end == left.checkpoint.units);

  // One process without mpirun resumes it to the uninterrupted run's file.
  ASSERT_EQ(run(0, "random28.qpl", "resumed.res", "--checkpoint " + ckpt, 12), 0);
  one.join();
  ASSERT_EQ(one_status, 0);
  const std::string resumed = read_file(path("resumed.res"));
  EXPECT_NE(resumed.find("\r\nRESUMED: CANDIDATES DONE BEFORE = "), std::string::npos);
  EXPECT_EQ(without_run_times(resumed), without_run_times(read_file(path("one.res"))));
}

TEST_F(MpiRun, AFaultOfTheObjectiveOnAnotherRankIsTheFatalStopOfFunc) {
  generate("random22.qpl", 22, 4);
  const std::string objective = std::string("--objective ") + PLUGIN_FAULTY_RANK;
  // Without mpirun the objective does not fault: the echo of the whole run's
  // file is what the stopped job's file holds.
  ASSERT_EQ(run(0, "random22.qpl", "one.res", objective), 0);
  const std::string one = read_file(path("one.res"));
  const std::size_t echo_end = one.find("\r\n", one.find("DELTA2 = ")) + 2;

  const std::string job = "CUTBOX_FAULT_MARK=" + path("fault.mark") + " " + mpirun(2) + std::string(CUTBOX_PROGRAM) +
                          " --exact --plain-enumeration --exit-status --threads 2 " + objective + " " +
                          path("random22.qpl") + " " + path("job.res") + " > " + path("job-out.txt") + " 2> " +
                          path("job-err.txt");
  // --exit-status gives the fatal stop the status 1, as in one process.
  EXPECT_EQ(shell(job), 1) << read_file(path("job-err.txt"));
  const std::string out = read_file(path("job-out.txt"));
  EXPECT_TRUE(out.ends_with("\nOverflow in module FUNC     at address 0002:0006\n")) << out;
  EXPECT_EQ(read_file(path("job.res")), one.substr(0, echo_end));
  const std::string err = read_file(path("job-err.txt"));
  EXPECT_EQ(err.find("MPI_ABORT"), std::string::npos) << err;
  // The note of the fault comes from the rank it happened on, point and all.
  EXPECT_NE(err.find("cutbox: cutbox_objective returned nan at x = ("), std::string::npos) << err;
}

// The job on two ranks of the objective that fails on rank 1 (and in one
// process on rank 0, as CUTBOX_FAILING_RANK says), with CUTBOX_FAILURE.
std::string failing_job(const std::string& failure, const std::string& rank, const std::string& run_command) {
  return "CUTBOX_FAILURE=" + failure + " CUTBOX_FAILING_RANK=" + rank + " " + run_command;
}

TEST_F(MpiRun, AnObjectiveThatRefusesToStartOnAnotherRankEndsTheJobAsInOneProcess) {
  generate("random22.qpl", 22, 4);
  const std::string objective = std::string("--objective ") + PLUGIN_FAILING_RANK;
  const auto job = [&](int ranks, const std::string& name) {
    return (ranks > 1 ? mpirun(ranks) : std::string()) + std::string(CUTBOX_PROGRAM) +
           " --exact --plain-enumeration --exit-status --threads 2 " + objective + " " + path("random22.qpl") + " " +
           path(name + ".res") + " > " + path(name + "-out.txt") + " 2> " + path(name + "-err.txt");
  };
  // In one process the refusal is the fatal stop of FUNC, status 1.
  ASSERT_EQ(shell(failing_job("refuse", "0", job(1, "one"))), 1);
  EXPECT_EQ(shell(failing_job("refuse", "1", job(2, "job"))), 1) << read_file(path("job-err.txt"));
  const std::string one_out = read_file(path("one-out.txt"));
  const std::string stop_line = one_out.substr(one_out.rfind("\n", one_out.size() - 2));
  EXPECT_TRUE(stop_line.starts_with("\nIllegal function call in module FUNC")) << one_out;
  EXPECT_TRUE(read_file(path("job-out.txt")).ends_with(stop_line)) << read_file(path("job-out.txt"));
  EXPECT_EQ(without_run_times(read_file(path("job.res"))), without_run_times(read_file(path("one.res"))));
  const std::string err = read_file(path("job-err.txt"));
  EXPECT_EQ(err.find("MPI_ABORT"), std::string::npos) << err;
  EXPECT_NE(err.find("cutbox: cutbox_objective_init(22) returned 7"), std::string::npos) << err;
}

TEST_F(MpiRun, ARankOutOfMemoryStopsTheJobWithACheckpointThatResumes) {
  generate("random24.qpl", 24, 3);
  const std::string objective = std::string("--objective ") + PLUGIN_FAILING_RANK;
  ASSERT_EQ(run(0, "random24.qpl", "one.res", objective), 0);
  const std::string ckpt = path("job.ckpt");
  // Rank 1 fails in its first chunk; rank 0 ends the run as stopped (status 3).
  EXPECT_EQ(shell(failing_job("memory", "1",
                              mpirun(2) + command("random24.qpl", "job.res", objective + " --checkpoint " + ckpt, 2))),
            3)
      << read_file(path("stderr.txt"));
  const std::string err = read_file(path("stderr.txt"));
  EXPECT_EQ(err.find("MPI_ABORT"), std::string::npos) << err;
  EXPECT_NE(err.find("cutbox: rank 1: "), std::string::npos) << err;
  EXPECT_NE(err.find("; the run stops, its units left undone\n"), std::string::npos) << err;
  const CheckpointReading left = read_checkpoint(ckpt, std::string(kVersion));
  ASSERT_EQ(left.status, CheckpointReading::Status::kRead) << left.reason;
  // One process resumes it to the uninterrupted run's file.
  ASSERT_EQ(run(0, "random24.qpl", "resumed.res", objective + " --checkpoint " + ckpt), 0);
  EXPECT_EQ(without_run_times(read_file(path("resumed.res"))), without_run_times(read_file(path("one.res"))));
}

TEST_F(MpiRun, ARankWithoutRankZerosObjectiveIsRefusedBeforeAnyWork) {
  generate("random16.qpl", 16, 1);
  struct Case {
    std::string what, rank1_objective, said;
  };
  const Case cases[] = {
      {"another library", PLUGIN_FAULTY_RANK, "cutbox: rank 1: the objective is not the one rank 0 loaded\n"},
      {"no library", path("missing.so"), "cutbox: rank 1: cannot use the objective library '" + path("missing.so")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each rank its own --objective, by the number mpirun gives it.
    const std::string job = mpirun(2) + "sh -c 'if [ \"$OMPI_COMM_WORLD_RANK\" = 0 ]; then o=" + PLUGIN_FAILING_RANK +
                            "; else o=" + c.rank1_objective + "; fi; exec " + CUTBOX_PROGRAM +
                            " --quiet --exact --exit-status --objective \"$o\" --checkpoint " + path("job.ckpt") + " " +
                            path("random16.qpl") + " " + path("job.res") + "' > /dev/null 2> " + path("job-err.txt");
    EXPECT_EQ(shell(job), 2);
    const std::string err = read_file(path("job-err.txt"));
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find("MPI_ABORT"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(path("job.res")));
    EXPECT_FALSE(std::filesystem::exists(path("job.ckpt")));
  }
}

}  // namespace
}  // namespace cutbox::testing
