// The support steps of the search on several threads give the run on one
// thread to the last bit: the result file, the screen, the standard output,
// the statistics and the evaluation count, on generated problems (the
// regression corpus) with two objectives, a stop requested in the middle of
// a cut, and a fault of the objective inside a worker.  The threads are used
// from the first cut on, whatever an evaluation costs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "driver/program/driver.h"
#include "driver/screen.h"
#include "search/support_pool.h"
#include "tests/support/child_process.h"
#include "tests/support/in_process_run.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(CUTBOX_SOURCE_DIR) / "tests" / "golden" / "corpus";

// The first three cases of each M from 2 to 16.
std::vector<fs::path> corpus_problems() {
  std::vector<fs::path> problems;
  for (int m = 2; m <= 16; ++m) {
    std::vector<fs::path> of_m;
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "m%02d_", m);
    for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) of_m.push_back(entry.path() / "SYSIN.QPL");
    std::sort(of_m.begin(), of_m.end());
    for (std::size_t i = 0; i < of_m.size() && i < 3; ++i) problems.push_back(of_m[i]);
  }
  return problems;
}

// How the objective misbehaves at points far outside the box, which only
// the support steps reach.
enum class Fault : std::uint8_t { kNone, kThrows, kOverflows };

// The objective of a run and what it saw: it asks the search to stop once it
// has been called stop_after times, and may fault at far points.
struct Objective {
  bool bumpy = false;
  Fault fault = Fault::kNone;
  std::uint64_t stop_after = 3000;
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<std::uint64_t> calls{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> stopped_off_main{false};
  std::atomic<bool> faulted_off_main{false};
};

single evaluate(ArgSupplier& args, void* context) {
  auto& o = *static_cast<Objective*>(context);
  const int n = to_int16(wide(args.NEXT_ARG()));
  ext sum = 0;
  ext far = 0;
  for (int i = 1; i <= n; ++i) {
    const ext x = wide(args.NEXT_ARG());
    far = std::max(far, std::fabs(x));
    // Many local maxima: the support steps fail often and the ribs turn.
    sum += o.bumpy ? x * std::sin(x / 3) - x * x / 400 : x + x * x / (i + 1);
  }
  const bool off_main = std::this_thread::get_id() != o.main_thread;
  if (o.calls.fetch_add(1) + 1 == o.stop_after) {
    o.stop = true;
    if (off_main) o.stopped_off_main = true;
  }
  if (o.fault != Fault::kNone && far > 1e3) {
    if (off_main) o.faulted_off_main = true;
    if (o.fault == Fault::kThrows) throw std::runtime_error("simulation diverged");
    return to_single(wide(3e38f) * 10);
  }
  return to_single(sum);
}

struct Outcome {
  std::string result, screen, out, thrown;
  std::uint64_t evaluations = 0;
  single SUPPORT_FAILURES = 0, RECURSIONS = 0, DEPTH = 0;
  bool interrupted = false;
  unsigned threads = 0;  // the threads the support steps ran on
  int M = 0;
};

Outcome run(const fs::path& problem, unsigned threads, Objective& objective) {
  testing::InProcessRun program;
  Outcome outcome;
  program.write_problem(testing::read_file(problem.string()));
  program.env.threads = threads;
  program.env.search = [&](RunState& run) {
    run.objective_link.user = {evaluate, &objective};
    run.stop_requested = &objective.stop;
    run.parallel_evaluation_seconds = 0;
    const SupportPool pool(run);
    const auto record = [&] {
      outcome.evaluations = run.objective_link.evaluations;
      outcome.SUPPORT_FAILURES = run.SUPPORT_FAILURES;
      outcome.RECURSIONS = run.RECURSIONS;
      outcome.DEPTH = run.DEPTH;
      outcome.interrupted = run.interrupted;
      outcome.threads = pool.threads();
      outcome.M = run.M;
      for (int row = 1; row <= Screen::kRows; ++row) outcome.screen += program.screen.row_text(row) + "\n";
    };
    try {
      search_whole_box(run);
    } catch (const std::runtime_error& e) {
      outcome.thrown = e.what();
      record();
      // The program ends as after an arithmetic fault of its own.
      raise_fault(ArithmeticFaultKind::kOverflow);
    } catch (...) {
      record();
      throw;
    }
    record();
  };
  program.run_program();
  outcome.result = program.result();
  outcome.out = program.stdout_bytes;
  return outcome;
}

auto fields(const Outcome& o) {
  return std::tie(o.evaluations, o.SUPPORT_FAILURES, o.RECURSIONS, o.DEPTH, o.interrupted, o.thrown, o.result,
                  o.screen, o.out);
}

void expect_same(const Outcome& one, const Outcome& many) {
  EXPECT_EQ(one.evaluations, many.evaluations);
  EXPECT_EQ(one.SUPPORT_FAILURES, many.SUPPORT_FAILURES);
  EXPECT_EQ(one.RECURSIONS, many.RECURSIONS);
  EXPECT_EQ(one.DEPTH, many.DEPTH);
  EXPECT_EQ(one.interrupted, many.interrupted);
  EXPECT_EQ(one.thrown, many.thrown);
  EXPECT_EQ(one.result, many.result);
  EXPECT_EQ(one.screen, many.screen);
  EXPECT_EQ(one.out, many.out);
}

const unsigned kThreadCounts[] = {2, 0};  // 0: one per core

TEST(ParallelSearch, SameRunAsOnOneThreadWithAStopInTheMiddleOfACut) {
  bool stopped_off_main = false;
  int failures_seen = 0;
  // Which thread makes the evaluation that asks for the stop is the
  // scheduler's choice: the rounds go on until a worker has made it.
  for (int round = 0; round < 5 && !stopped_off_main; ++round) {
    failures_seen = 0;
    for (const fs::path& problem : corpus_problems()) {
      for (const bool bumpy : {false, true}) {
        SCOPED_TRACE(problem.parent_path().filename().string() + (bumpy ? ", bumpy objective" : ", smooth objective"));
        Objective reference_objective;
        reference_objective.bumpy = bumpy;
        const Outcome one = run(problem, 1, reference_objective);
        if (one.SUPPORT_FAILURES > 0) ++failures_seen;
        for (const unsigned threads : kThreadCounts) {
          SCOPED_TRACE(threads == 0 ? "one thread per core" : "2 threads");
          Objective objective;
          objective.bumpy = bumpy;
          const Outcome many = run(problem, threads, objective);
          expect_same(one, many);
          if (threads == 2 && many.M > 2) {
            EXPECT_EQ(many.threads, 2u);
          }
          stopped_off_main = stopped_off_main || objective.stopped_off_main;
        }
      }
    }
  }
  // The cases reach what they are meant to: failed steps, and a stop
  // requested by an evaluation on a worker thread.
  EXPECT_GT(failures_seen, 0);
  EXPECT_TRUE(stopped_off_main);
}

TEST(ParallelSearch, FaultOfTheObjectiveInAWorkerEndsTheRunAsOnOneThread) {
  const struct {
    const char* what;
    Fault fault;
  } cases[] = {{"an exception", Fault::kThrows}, {"an overflow of the module FUNC", Fault::kOverflows}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool faulted_off_main = false;
    int faulted_runs = 0;
    // Which thread meets the faulting point is the scheduler's choice (the
    // calling thread takes edges too): on a loaded machine a round may leave
    // every fault to it, so the rounds go on until a worker has met one.
    for (int round = 0; round < 5 && !faulted_off_main; ++round) {
      faulted_runs = 0;
      for (const fs::path& problem : corpus_problems()) {
        SCOPED_TRACE(problem.parent_path().filename().string());
        Objective reference_objective;
        reference_objective.fault = c.fault;
        const Outcome one = run(problem, 1, reference_objective);
        if (one.out.find("in module") != std::string::npos) ++faulted_runs;
        for (const unsigned threads : kThreadCounts) {
          Objective objective;
          objective.fault = c.fault;
          expect_same(one, run(problem, threads, objective));
          faulted_off_main = faulted_off_main || objective.faulted_off_main;
        }
      }
    }
    EXPECT_GT(faulted_runs, 0);
    EXPECT_TRUE(faulted_off_main);
  }
}

// The address space of a child limited to its size now and about two thread
// stacks more: most threads cannot start, and the run goes on with those that
// did, as it would on one.
TEST(ParallelSearch, ThreadsThatCannotStartLeaveFewer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#endif
  const fs::path problem = corpus_problems().back();  // M = 16
  Objective reference_objective;
  const Outcome one = run(problem, 1, reference_objective);
  constexpr unsigned kAsked = 8;
  const testing::ChildEnd end = testing::in_child([&] {
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t size = 0;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) size = std::stoull(line.substr(7)) * 1024;
    const rlim_t room = size + (20u << 20);
    const rlimit limit{room, room};
    if (size == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    Objective objective;
    const Outcome many = run(problem, kAsked, objective);
    std::printf("%u", many.threads);
    std::fflush(stdout);
    if (many.threads >= kAsked) return 2;
    return fields(one) == fields(many) ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 0) << "threads started: " << end.output;
}

}  // namespace
}  // namespace cutbox
