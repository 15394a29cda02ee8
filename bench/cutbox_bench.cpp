// Micro-benchmarks of the hot paths: one objective evaluation, the inversion
// of a 19 by 19 block, LINEAR_MAX and BOX_REDUCE at M = 20, one whole cycle of
// EXPLORE's loop at M = 20 (cut, relative box, measurement, reduction), number
// rendering, a level-bar update on the virtual screen alone and through the
// terminal renderer into a byte sink, and the exact mode at M = 20 on one
// thread and on all cores, point by point and through a batch objective.
//
// The M = 20 state is the one EXPLORE has at its first cycle on a generated
// problem (cutbox-make-problem 20 1 --delta-func .001): the problem is read, scaled and
// prepared by the driver itself, then the first vertex is built and climbed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "driver/program_run.h"
#include "driver/progress_screen.h"
#include "driver/screen.h"
#include "app/terminal_view.h"
#include "driver/text_output.h"
#include "search/box_reduce.h"
#include "search/cut.h"
#include "search/feasible_start.h"
#include "search/linear_max.h"
#include "search/rib_scan.h"
#include "search/vertex_enumeration.h"
#include "service/invert.h"

namespace cutbox {
namespace {

// cutbox-make-problem 20 1 --delta-func .001
constexpr std::string_view kProblem20 =
    "RANDOM PROBLEM M=20 SEED=1\r\n20\r\nNo.   XMINi   XMAXi\r\n"
    "1     -7      -2.5\r\n2     -16     1.5\r\n3     -11     271\r\n4     -11     44\r\n"
    "5     -50     -32\r\n6     -8      41\r\n7     37      309\r\n8     -26     62.5\r\n"
    "9     19      79\r\n10    2       11\r\n11    39      45\r\n12    6       67\r\n"
    "13    -11     -6.5\r\n14    -4      147\r\n15    16      25\r\n16    21      32.5\r\n"
    "17    -50     -47\r\n18    37      50\r\n19    37      334.5\r\n20    -21     -6\r\n"
    "No.   Ki\r\n1     1\r\n2     1\r\n3     1\r\n4     1\r\n5     1\r\n6     2\r\n7     1\r\n"
    "8     -1\r\n9     1\r\n10    .5\r\n11    1\r\n12    -1\r\n13    -1\r\n14    2\r\n15    .5\r\n"
    "16    1\r\n17    1\r\n18    1\r\n19    .5\r\n20    -1\r\n"
    "BALANCE A\r\n353\r\nRESOLUTION DELTA1\r\n.01\r\nFUNCTION TOLERANCE DELTA_FUNC\r\n.001\r\n"
    "BAND DELTA2\r\n.05\r\n";

class NoClock final : public Clock {
 public:
  ClockReading now() override { return ClockReading{1994, 3, 21, 9, 15, 2, 0}; }
};

// EXPLORE's state at its first cycle on the whole box.
struct FirstCycle {
  Screen screen;
  ScreenDisplay display{screen};
  RunState run;
  SingleVector VERTEX, BOX_LO, BOX_HI;
  std::int16_t BASIS = 0;
};

const FirstCycle& first_cycle() {
  static const std::unique_ptr<FirstCycle> state = [] {
    auto s = std::make_unique<FirstCycle>();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "cutbox-bench";
    std::filesystem::create_directories(dir);
    const std::string problem = (dir / "SYSIN.QPL").string();
    if (std::FILE* f = std::fopen(problem.c_str(), "wb")) {
      std::fwrite(kProblem20.data(), 1, kProblem20.size(), f);
      std::fclose(f);
    }
    NoClock clock;
    Screen screen;
    ProgramEnvironment env;
    env.problem_path = problem;
    env.result_path = (dir / "RESULT.QPL").string();
    env.ports.clock = &clock;
    env.ports.screen = &screen;
    env.ports.write_stdout = [](std::string_view) {};
    env.ports.settle_screen = [] {};
    env.ports.search = [&s](RunState& run, SearchControl&) {
      run.LEVEL = 0;
      copy_elements(s->BOX_LO, run.XMIN, run.M);
      copy_elements(s->BOX_HI, run.XMAX, run.M);
      FEASIBLE_START(run, s->VERTEX, s->BASIS, s->BOX_LO, s->BOX_HI, run.A);
      single value = 0;
      RIB_SCAN(run, s->VERTEX, s->BASIS, value, s->BOX_LO, s->BOX_HI, run.A, "FUNC");
      run.CRITERION = value;
      s->run = run;
      // The driver goes on to its report with this vertex as the answer.
      run.XOPT = s->VERTEX;
      run.OPT_BASIS = s->BASIS;
    };
    run_program(env);
    s->run.display = &s->display;
    return s;
  }();
  return *state;
}

// The same state after the cut and the relative box of the first cycle: the
// input of LINEAR_MAX and BOX_REDUCE.
struct Measured {
  RunState run;
  std::int16_t REL_BASIS = 0;
};

const Measured& after_cut() {
  static const std::unique_ptr<Measured> state = [] {
    const FirstCycle& c = first_cycle();
    auto m = std::make_unique<Measured>();
    m->run = c.run;
    build_cut(m->run, c.VERTEX, c.BASIS, c.BOX_LO, c.BOX_HI);
    relative_box(m->run, c.VERTEX, c.BASIS, c.BOX_LO, c.BOX_HI, m->REL_BASIS);
    return m;
  }();
  return *state;
}

void BM_FuncAt(benchmark::State& state) {
  const FirstCycle& c = first_cycle();
  RunState run = c.run;
  SingleVector Y = c.VERTEX;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Y);
    benchmark::DoNotOptimize(run.FUNC_AT(Y));
  }
  state.counters["M"] = run.M;
}
BENCHMARK(BM_FuncAt);

// A well-conditioned 19 by 19 block (a dominant diagonal); the copy of the
// matrix that INVERT destroys is part of each iteration.
void BM_Invert19(benchmark::State& state) {
  EdgeMatrix source;
  for (int c = 1; c <= kMaxEdges; ++c)
    for (int r = 1; r <= kMaxEdges; ++r) source(r, c) = r == c ? 20.0 + r : 1.0 / (r + 2 * c);
  Screen screen;
  ScreenDisplay display(screen);
  EdgeMatrix matrix, inverse;
  for (auto _ : state) {
    matrix = source;
    INVERT(display, matrix, inverse, kMaxEdges);
    benchmark::DoNotOptimize(inverse);
  }
}
BENCHMARK(BM_Invert19);

void BM_LinearMax20(benchmark::State& state) {
  const Measured& m = after_cut();
  RunState run = m.run;
  for (auto _ : state) {
    DoubleVector x = m.run.REL_X;
    std::int16_t basis = m.REL_BASIS;
    single value = 0;
    LINEAR_MAX(run, x, basis, value, m.run.REL_LO, m.run.REL_HI, 0, 1e38f);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_LinearMax20);

void BM_BoxReduce20(benchmark::State& state) {
  const Measured& m = after_cut();
  RunState run = m.run;
  for (auto _ : state) {
    DoubleVector lo = m.run.REL_LO, hi = m.run.REL_HI;
    std::string_view status;
    single reduction = 0;
    BOX_REDUCE(run, lo, hi, status, reduction);
    benchmark::DoNotOptimize(reduction);
  }
}
BENCHMARK(BM_BoxReduce20);

// One cycle of EXPLORE's loop; its objective evaluations are those of the
// M - 1 support steps.
void BM_ExploreCycle20(benchmark::State& state) {
  const FirstCycle& c = first_cycle();
  RunState run = c.run;
  const std::uint64_t before = run.objective_link.evaluations;
  for (auto _ : state) {
    build_cut(run, c.VERTEX, c.BASIS, c.BOX_LO, c.BOX_HI);
    std::int16_t REL_BASIS = 0;
    relative_box(run, c.VERTEX, c.BASIS, c.BOX_LO, c.BOX_HI, REL_BASIS);
    single CUT_MAX = 0;
    LINEAR_MAX(run, run.REL_X, REL_BASIS, CUT_MAX, run.REL_LO, run.REL_HI, 0, 1e38f);
    std::string_view status;
    single reduction = 0;
    BOX_REDUCE(run, run.REL_LO, run.REL_HI, status, reduction);
    benchmark::DoNotOptimize(reduction);
  }
  state.counters["evaluations"] = benchmark::Counter(static_cast<double>(run.objective_link.evaluations - before) /
                                                     static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ExploreCycle20);

void BM_NumberText(benchmark::State& state) {
  static constexpr single kValues[] = {90.71336364746094f, -5.0f, 0.01f, 12345678.0f, 1e-8f, -1e38f, 2.5f, 0.00012345f};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(number_text(kValues[i++ % std::size(kValues)]));
  }
}
BENCHMARK(BM_NumberText);

void BM_LevelBarVirtualScreen(benchmark::State& state) {
  Screen screen;
  std::int16_t level = 0;
  for (auto _ : state) {
    update_level_bar(screen, level);
    level = static_cast<std::int16_t>((level + 1) % 30);
  }
}
BENCHMARK(BM_LevelBarVirtualScreen);

// Every update is a frame (the tick source moves a second per read), so this
// is the renderer's full cost per update; in a run the frames are throttled.
void BM_LevelBarTerminal(benchmark::State& state) {
  Screen screen;
  std::size_t bytes = 0;
  auto tick = std::chrono::steady_clock::time_point{};
  TerminalView view(
      screen, [&bytes](std::string_view b) { bytes += b.size(); }, [&tick] { return tick += std::chrono::seconds(1); });
  screen.set_view(&view);
  std::int16_t level = 0;
  for (auto _ : state) {
    update_level_bar(screen, level);
    level = static_cast<std::int16_t>((level + 1) % 30);
  }
  state.counters["bytes/update"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LevelBarTerminal);

// Twenty variables: the scaled problem of cutbox-make-problem 20 1 --delta-func .001 (problem
// 0), and random boxes of the same kind with the balance between 20 % and
// 80 % of its range (problems 1 and 2).
VertexProblem vertex_problem_20(int which) {
  VertexProblem p = vertex_problem(first_cycle().run);
  if (which == 0) return p;
  std::mt19937 random(static_cast<unsigned>(which));
  std::uniform_real_distribution<single> low(-50, 50), width(2, 300), share(0.2f, 0.8f);
  double least = 0, most = 0;
  for (int i = 1; i <= p.M; ++i) {
    p.LO(i) = std::round(low(random));
    p.HI(i) = p.LO(i) + std::round(width(random));
    least += p.LO(i);
    most += p.HI(i);
  }
  p.TOTAL = static_cast<single>(std::round(least + share(random) * (most - least)));
  return p;
}

// Arguments: the problem, the threads (0: one per core).  The floor is the
// vertices times one FUNC_AT, on one thread.
void BM_ExactMode20(benchmark::State& state) {
  const VertexProblem p = vertex_problem_20(static_cast<int>(state.range(0)));
  const unsigned threads = static_cast<unsigned>(state.range(1));
  BestVertex best;
  for (auto _ : state) {
    best = enumerate_vertices(p, threads);
    benchmark::DoNotOptimize(best);
  }
  ObjectiveLink link;
  SingleVector Y = best.point;
  const auto start = std::chrono::steady_clock::now();
  constexpr int kCalls = 1 << 20;
  for (int c = 0; c < kCalls; ++c) {
    benchmark::DoNotOptimize(Y);
    benchmark::DoNotOptimize(FUNC_AT(p.M, p.K, link, Y));
  }
  const double per_call = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls;
  state.counters["vertices"] = static_cast<double>(best.vertices);
  state.counters["floor_ms"] = static_cast<double>(best.vertices) * per_call * 1e3;
}
BENCHMARK(BM_ExactMode20)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The same through a batch objective that runs the linked objective row by
// row: what gathering the vertices costs beside their evaluation.
void BM_ExactMode20Batched(benchmark::State& state) {
  VertexProblem p = vertex_problem_20(static_cast<int>(state.range(0)));
  p.batch = [M = p.M](std::span<const single> points, std::size_t dimension, std::span<single> values) {
    SingleVector ARG;
    std::int16_t cursor = 0;
    for (std::size_t r = 0; r < values.size(); ++r) {
      for (std::size_t i = 0; i < dimension; ++i) ARG(static_cast<int>(i) + 1) = points[r * dimension + i];
      ArgSupplier args(M, ARG, cursor);
      values[r] = OBJECTIVE(args);
    }
  };
  const unsigned threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(enumerate_vertices(p, threads));
}
BENCHMARK(BM_ExactMode20Batched)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace cutbox

BENCHMARK_MAIN();
