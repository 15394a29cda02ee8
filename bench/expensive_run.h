// One run of the program on an expensive objective, for the benchmarks: the
// test objective behind a busy wait of a given time per evaluation, as a
// simulation would cost, the program's report kept whole (the clock is
// fixed) and the support pool's figures taken.
#pragma once

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "driver/program_run.h"
#include "driver/progress_screen.h"
#include "driver/screen.h"
#include "search/support_pool.h"

namespace cutbox {

class NoClock final : public Clock {
 public:
  ClockReading now() override { return ClockReading{1994, 3, 21, 9, 15, 2, 0}; }
};

struct Expensive {
  std::chrono::nanoseconds cost;
  std::uint64_t stop_after = 0;  // calls, those ahead of need included (0: never)
  std::atomic<std::uint64_t> calls{0};
  std::atomic<bool> stop{false};
};

inline single expensive_objective(ArgSupplier& args, void* context) {
  auto& e = *static_cast<Expensive*>(context);
  const auto until = std::chrono::steady_clock::now() + e.cost;
  while (std::chrono::steady_clock::now() < until) {
  }
  if (e.calls.fetch_add(1, std::memory_order_relaxed) + 1 == e.stop_after) e.stop.store(true);
  return OBJECTIVE(args);
}

// The search's display, passed on, that asks the search to stop at the first
// change of level after the run's own `stop_after`-th evaluation.  It is
// called on the search's thread between batches, at the same place of the
// run whatever the threads: runs stopped so do the same work.
class StopAfterEvaluations final : public SearchDisplay {
 public:
  StopAfterEvaluations(SearchDisplay& shown, const RunState& run, std::uint64_t stop_after, std::atomic<bool>& stop)
      : shown_(shown), run_(run), stop_after_(stop_after), stop_(stop) {}
  void message(std::string_view text) override { shown_.message(text); }
  void line(std::string_view text) override { shown_.line(text); }
  void level_bar(std::int16_t LEVEL) override {
    if (run_.objective_link.evaluations >= stop_after_) stop_.store(true);
    shown_.level_bar(LEVEL);
  }
  void support_failures(single SUPPORT_FAILURES) override { shown_.support_failures(SUPPORT_FAILURES); }
  void explored(single EXPLORED_PERCENT, single CRITERION) override { shown_.explored(EXPLORED_PERCENT, CRITERION); }
  SearchDisplay& shown() const { return shown_; }

 private:
  SearchDisplay& shown_;
  const RunState& run_;
  std::uint64_t stop_after_;
  std::atomic<bool>& stop_;
};

struct Run {
  double seconds = 0;
  std::uint64_t evaluations = 0, support_evaluations = 0, ahead_evaluations = 0, critical_evaluations = 0;
  unsigned threads = 0;     // the support steps' threads at the end
  double mean_threads = 0;  // of the batches
  bool interrupted = false;
  double seconds_per_evaluation = 0;
  SingleVector XOPT;
  single OPT_VALUE = 0, RECURSIONS = 0, DEPTH = 0, SUPPORT_FAILURES = 0;
  std::string result_file;
};

struct RunSettings {
  unsigned threads = 0;  // 0: one per core
  bool adapt = false;    // with 0: the count adapted to the machine
  double cost_us = 50;
  std::uint64_t stop_after_calls = 0;        // 0: no stop by calls
  std::uint64_t stop_after_evaluations = 0;  // 0: no stop by the run's evaluations
  bool forced = false;                       // threads whatever an evaluation costs
  bool exact = false;                        // the exact mode's enumeration in place of the search
};

inline Run run_once(const std::string& problem, const RunSettings& settings) {
  Expensive e;
  e.cost = std::chrono::nanoseconds(static_cast<long long>(settings.cost_us * 1000));
  e.stop_after = settings.stop_after_calls;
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
  env.options.threads = settings.threads;
  if (settings.exact) {
    env.options.mode = SearchMode::kExact;
    // Every vertex: the test objective declares its terms, which would
    // take the bounded search instead.
    env.options.plain_enumeration = true;
  }
  Run r;
  env.ports.search = [&](RunState& run, SearchControl& control) {
    if (settings.cost_us > 0) run.objective_link.user = {expensive_objective, &e};
    run.stop_requested = &e.stop;
    control.adapt_threads = settings.adapt;
    if (settings.forced) {
      control.parallel_evaluation_seconds = 0;
      control.ahead_evaluation_seconds = 0;
    }
    std::optional<StopAfterEvaluations> stopping;
    if (settings.stop_after_evaluations > 0) {
      stopping.emplace(*run.display, run, settings.stop_after_evaluations, e.stop);
      run.display = &*stopping;
    }
    SupportPool pool(run, control);
    const auto start = std::chrono::steady_clock::now();
    search_whole_box(run, control);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (stopping) run.display = &stopping->shown();
    r.evaluations = run.objective_link.evaluations;
    r.support_evaluations = pool.support_evaluations();
    r.critical_evaluations = pool.critical_evaluations();
    r.ahead_evaluations = pool.ahead_evaluations();
    r.interrupted = control.interrupted;
    r.threads = pool.threads();
    r.mean_threads = pool.mean_threads();
    r.seconds_per_evaluation = pool.seconds_per_evaluation();
    copy_elements(r.XOPT, run.XOPT, run.M);
    r.OPT_VALUE = run.OPT_VALUE;
    r.RECURSIONS = run.RECURSIONS;
    r.DEPTH = run.DEPTH;
    r.SUPPORT_FAILURES = run.SUPPORT_FAILURES;
  };
  const auto start = std::chrono::steady_clock::now();
  run_program(env);
  // The exact mode's time is the whole program's: it has no search port.
  if (settings.exact) r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

inline bool same(const Run& a, const Run& b) {
  for (int i = 1; i <= kMaxVariables; ++i)
    if (std::bit_cast<std::uint32_t>(a.XOPT(i)) != std::bit_cast<std::uint32_t>(b.XOPT(i))) return false;
  return a.evaluations == b.evaluations && a.support_evaluations == b.support_evaluations &&
         a.OPT_VALUE == b.OPT_VALUE && a.RECURSIONS == b.RECURSIONS && a.DEPTH == b.DEPTH &&
         a.SUPPORT_FAILURES == b.SUPPORT_FAILURES && a.result_file == b.result_file;
}

}  // namespace cutbox
