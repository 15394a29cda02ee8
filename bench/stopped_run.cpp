// One search of a problem file with the linked test objective, stopped at its
// first safe point after a given number of evaluations, on one thread and a
// fixed clock, so that two builds can be compared byte for byte on problems
// of any size (scripts/compare-search).
//
//   cutbox_stopped_run EVALUATIONS PROBLEM RESULT
//
// Writes the result file to RESULT and prints the evaluations made, whether
// the stop ended the search, and the record's value and point as bits.
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/program_run.h"
#include "driver/screen.h"

namespace cutbox {
namespace {

class FixedClock final : public Clock {
 public:
  ClockReading now() override { return ClockReading{1994, 3, 21, 9, 15, 2, 0}; }
};

struct Counted {
  std::uint64_t stop_after = 0;
  std::uint64_t calls = 0;
  std::atomic<bool> stop{false};
};

single counted_objective(ArgSupplier& args, void* context) {
  auto& c = *static_cast<Counted*>(context);
  if (++c.calls >= c.stop_after) c.stop.store(true, std::memory_order_relaxed);
  return OBJECTIVE(args);
}

int main_of(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: cutbox_stopped_run EVALUATIONS PROBLEM RESULT\n", stderr);
    return 2;
  }
  Counted counted;
  counted.stop_after = std::strtoull(argv[1], nullptr, 10);
  FixedClock clock;
  Screen screen;
  ProgramEnvironment env;
  env.problem_path = argv[2];
  env.result_path = argv[3];
  env.ports.clock = &clock;
  env.ports.screen = &screen;
  env.ports.write_stdout = [](std::string_view) {};
  env.ports.settle_screen = [] {};
  env.options.threads = 1;
  std::string line = "no search\n";
  env.ports.search = [&](RunState& run, SearchControl& control) {
    run.objective_link.user = {counted_objective, &counted};
    run.stop_requested = &counted.stop;
    search_whole_box(run, control);
    line = "evaluations " + std::to_string(run.objective_link.evaluations) +
           (control.interrupted ? " stopped" : " ended") + " value " +
           std::to_string(std::bit_cast<std::uint32_t>(run.OPT_VALUE)) + " point";
    for (int i = 1; i <= run.M; ++i) line += " " + std::to_string(std::bit_cast<std::uint32_t>(run.XOPT(i)));
    line += "\n";
  };
  run_program(env);
  std::fputs(line.c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace cutbox

int main(int argc, char** argv) { return cutbox::main_of(argc, argv); }
