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
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "expensive_run.h"

namespace cutbox {
namespace {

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
    const Run many =
        run_once(problem, {.threads = threads, .cost_us = cost_us, .stop_after_calls = stop_after, .forced = forced});
    const Run one = run_once(problem, {.threads = 1,
                                       .cost_us = cost_us,
                                       .stop_after_calls = many.interrupted ? many.evaluations : stop_after,
                                       .forced = forced});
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
