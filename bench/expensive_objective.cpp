// The search on an expensive objective: the test objective behind a busy
// wait of a given time per evaluation, as a simulation would cost.  Runs each
// problem file once on one thread and once on the given number of threads,
// checks that both runs give the same point, value, statistics and evaluation
// count, and prints the times, the speed-up, the share of the evaluations
// made by the support steps and that taken from evaluations ahead of need.
//
//   cutbox_expensive [--cost US] [--threads N] [--evaluations N] [--forced] PROBLEM...
//
// --cost: microseconds of busy wait per evaluation (default 50); --threads:
// the threads of the second run (default one per core); --evaluations: the
// search stops at its first safe point after this many evaluations (default
// 20000), the same point in both runs; --forced: the threads are used, in the
// support steps and ahead of need in the climbs, whatever an evaluation costs
// (to find the break-even).
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/program_run.h"
#include "driver/progress_screen.h"
#include "driver/screen.h"
#include "search/support_pool.h"

namespace cutbox {
namespace {

class NoClock final : public Clock {
 public:
  ClockReading now() override { return ClockReading{1994, 3, 21, 9, 15, 2, 0}; }
};

struct Expensive {
  std::chrono::nanoseconds cost;
  std::uint64_t stop_after = 0;
  std::atomic<std::uint64_t> calls{0};
  std::atomic<bool> stop{false};
};

single expensive_objective(ArgSupplier& args, void* context) {
  auto& e = *static_cast<Expensive*>(context);
  const auto until = std::chrono::steady_clock::now() + e.cost;
  while (std::chrono::steady_clock::now() < until) {
  }
  if (e.calls.fetch_add(1, std::memory_order_relaxed) + 1 >= e.stop_after) e.stop.store(true);
  return OBJECTIVE(args);
}

struct Run {
  double seconds = 0;
  std::uint64_t evaluations = 0, support_evaluations = 0, ahead_evaluations = 0, critical_evaluations = 0;
  unsigned threads = 0;
  bool interrupted = false;
  double seconds_per_evaluation = 0;
  SingleVector XOPT;
  single OPT_VALUE = 0, RECURSIONS = 0, DEPTH = 0, SUPPORT_FAILURES = 0;
  std::string result_file;
};

Run run_once(const std::string& problem, unsigned threads, double cost_us, std::uint64_t stop_after, bool forced) {
  Expensive e;
  e.cost = std::chrono::nanoseconds(static_cast<long long>(cost_us * 1000));
  e.stop_after = stop_after;
  NoClock clock;
  Screen screen;
  ProgramEnvironment env;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "cutbox-expensive";
  std::filesystem::create_directories(dir);
  env.problem_path = problem;
  env.result_path = (dir / "RESULT.QPL").string();
  env.ports.clock = &clock;
  env.ports.screen = &screen;
  env.ports.write_stdout = [](std::string_view) {};
  env.ports.settle_screen = [] {};
  env.options.threads = threads;
  Run r;
  env.ports.search = [&](RunState& run, SearchControl& control) {
    run.objective_link.user = {expensive_objective, &e};
    run.stop_requested = &e.stop;
    if (forced) {
      control.parallel_evaluation_seconds = 0;
      control.ahead_evaluation_seconds = 0;
    }
    SupportPool pool(run, control);
    const auto start = std::chrono::steady_clock::now();
    search_whole_box(run, control);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.evaluations = run.objective_link.evaluations;
    r.support_evaluations = pool.support_evaluations();
    r.critical_evaluations = pool.critical_evaluations();
    r.ahead_evaluations = pool.ahead_evaluations();
    r.interrupted = control.interrupted;
    r.threads = pool.threads();
    r.seconds_per_evaluation = pool.seconds_per_evaluation();
    copy_elements(r.XOPT, run.XOPT, run.M);
    r.OPT_VALUE = run.OPT_VALUE;
    r.RECURSIONS = run.RECURSIONS;
    r.DEPTH = run.DEPTH;
    r.SUPPORT_FAILURES = run.SUPPORT_FAILURES;
  };
  run_program(env);
  std::FILE* f = std::fopen(env.result_path.c_str(), "rb");
  if (f != nullptr) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) r.result_file.append(buffer, n);
    std::fclose(f);
  }
  // The times of day in the report are the fixed clock's: the files compare whole.
  return r;
}

bool same(const Run& a, const Run& b) {
  for (int i = 1; i <= kMaxVariables; ++i)
    if (std::bit_cast<std::uint32_t>(a.XOPT(i)) != std::bit_cast<std::uint32_t>(b.XOPT(i))) return false;
  return a.evaluations == b.evaluations && a.support_evaluations == b.support_evaluations &&
         a.OPT_VALUE == b.OPT_VALUE && a.RECURSIONS == b.RECURSIONS && a.DEPTH == b.DEPTH &&
         a.SUPPORT_FAILURES == b.SUPPORT_FAILURES && a.result_file == b.result_file;
}

int main_of(int argc, char** argv) {
  double cost_us = 50;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::uint64_t stop_after = 20000;
  bool forced = false;
  std::vector<std::string> problems;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--cost" && i + 1 < argc) {
      cost_us = std::atof(argv[++i]);
    } else if (a == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (a == "--evaluations" && i + 1 < argc) {
      stop_after = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--forced") {
      forced = true;
    } else {
      problems.emplace_back(a);
    }
  }
  std::printf(
      "problem\tcost_us\tthreads\tevaluations\tsupport_share\tahead_share\tseconds_1\tseconds_n\tspeed_up\tfloor_speed_up\t"
      "measured_us\tsame\n");
  bool all_same = true;
  for (const std::string& problem : problems) {
    // The climbs of the run on several threads call the objective ahead of
    // need as well, so its stop comes after fewer evaluations; the run on one
    // thread is stopped after as many, at the same safe point.
    const Run many = run_once(problem, threads, cost_us, stop_after, forced);
    const Run one = run_once(problem, 1, cost_us, many.interrupted ? many.evaluations : stop_after, forced);
    const bool equal = same(one, many);
    all_same = all_same && equal;
    // The floor: the evaluations made in turn, per cut those of the thread
    // that ends last, and one per batch evaluated ahead of need.
    const double critical = static_cast<double>(many.evaluations - many.support_evaluations - many.ahead_evaluations +
                                                many.critical_evaluations);
    std::printf("%s\t%.2f\t%u\t%llu\t%.3f\t%.3f\t%.3f\t%.3f\t%.2f\t%.2f\t%.3f\t%s\n", problem.c_str(), cost_us,
                many.threads, static_cast<unsigned long long>(one.evaluations),
                static_cast<double>(one.support_evaluations) / static_cast<double>(one.evaluations),
                static_cast<double>(many.ahead_evaluations) / static_cast<double>(many.evaluations), one.seconds,
                many.seconds, one.seconds / many.seconds, static_cast<double>(many.evaluations) / critical,
                many.seconds_per_evaluation * 1e6, equal ? "yes" : "NO");
  }
  return all_same ? 0 : 1;
}

}  // namespace
}  // namespace cutbox

int main(int argc, char** argv) { return cutbox::main_of(argc, argv); }
