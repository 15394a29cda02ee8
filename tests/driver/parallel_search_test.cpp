// The support steps of the search on several threads, and the rib climbs'
// evaluations made ahead of need on them, give the run on one thread to the
// last bit: the result file, the screen, the standard output, the statistics
// and the evaluation count, on generated problems (the regression corpus)
// with two objectives, a stop requested in the middle of a cut or a batch,
// a fault of the objective inside a worker, at a point the run on one thread
// evaluates or at one it never does.  The threads are used from the first
// cut on, whatever an evaluation costs, and the search's own thread leaves
// the edges and the points ahead of need to the workers (the pool's test
// seam), so that a worker meets what the cases are about on any machine.
// The thread count may also change in the middle of the run, as the count
// adapted to the machine does.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <set>
#include <tuple>
#include <vector>

#include "driver/program_run.h"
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
// the support steps reach, or at the points of `faulting`, or at every
// point outside `visited`.
enum class Fault : std::uint8_t { kNone, kThrows, kOverflows };
enum class Where : std::uint8_t { kFar, kAtPoints, kUnvisited };

// The bits of an evaluated point.
using Point = std::vector<std::uint32_t>;

// The objective of a run and what it saw: it asks the search to stop once it
// has been called stop_after times, and may fault.  With `record` it keeps
// every point it is called at (the run on one thread only).
struct Objective {
  bool bumpy = false;
  Fault fault = Fault::kNone;
  Where where = Where::kFar;
  std::set<Point> faulting, visited;
  bool record = false;
  std::vector<Point> sequence;
  std::atomic<std::uint64_t> faults{0};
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
  Point point;
  for (int i = 1; i <= n; ++i) {
    const single arg = args.NEXT_ARG();
    point.push_back(std::bit_cast<std::uint32_t>(arg));
    const ext x = wide(arg);
    far = std::max(far, std::fabs(x));
    // Many local maxima: the support steps fail often and the ribs turn.
    sum += o.bumpy ? x * std::sin(x / 3) - x * x / 400 : x + x * x / (i + 1);
  }
  const bool off_main = std::this_thread::get_id() != o.main_thread;
  if (o.calls.fetch_add(1) + 1 == o.stop_after) {
    o.stop = true;
    if (off_main) o.stopped_off_main = true;
  }
  if (o.record) o.sequence.push_back(point);
  const bool faults = o.where == Where::kFar        ? far > 1e3
                      : o.where == Where::kAtPoints ? o.faulting.count(point) != 0
                                                    : o.visited.count(point) == 0;
  if (o.fault != Fault::kNone && faults) {
    ++o.faults;
    if (off_main) o.faulted_off_main = true;
    if (o.fault == Fault::kThrows) throw std::runtime_error("simulation diverged");
    return to_single(wide(3e38f) * 10);
  }
  return to_single(sum);
}

// The search's display, passed on, that sets the support pool's thread count
// to the next of `counts` at each change of level (between batches).
class SwitchingDisplay final : public SearchDisplay {
 public:
  SwitchingDisplay(SearchDisplay& shown, SupportPool& pool, const std::vector<unsigned>& counts)
      : shown_(shown), pool_(pool), counts_(counts) {}
  void message(std::string_view text) override { shown_.message(text); }
  void line(std::string_view text) override { shown_.line(text); }
  void level_bar(std::int16_t LEVEL) override {
    pool_.set_threads(counts_[next_++ % counts_.size()]);
    used.insert(pool_.threads());
    shown_.level_bar(LEVEL);
  }
  void support_failures(single SUPPORT_FAILURES) override { shown_.support_failures(SUPPORT_FAILURES); }
  void explored(single EXPLORED_PERCENT, single CRITERION) override { shown_.explored(EXPLORED_PERCENT, CRITERION); }
  SearchDisplay& shown() const { return shown_; }
  std::set<unsigned> used;  // the counts the pool ran at

 private:
  SearchDisplay& shown_;
  SupportPool& pool_;
  const std::vector<unsigned>& counts_;
  std::size_t next_ = 0;
};

struct Outcome {
  std::string result, screen, out, thrown;
  std::uint64_t evaluations = 0;
  single SUPPORT_FAILURES = 0, RECURSIONS = 0, DEPTH = 0;
  bool interrupted = false;
  unsigned threads = 0;            // the threads the support steps ran on
  std::set<unsigned> counts_used;  // with `switching`, the counts it set
  int M = 0;
};

// With `switching`, the thread count goes through those counts as the run
// goes (SwitchingDisplay).
Outcome run(const fs::path& problem, unsigned threads, Objective& objective,
            const std::vector<unsigned>& switching = {}) {
  testing::InProcessRun program;
  Outcome outcome;
  program.write_problem(testing::read_file(problem.string()));
  program.env.options.threads = threads;
  program.env.ports.search = [&](RunState& run, SearchControl& control) {
    run.objective_link.user = {evaluate, &objective};
    run.stop_requested = &objective.stop;
    control.parallel_evaluation_seconds = 0;
    control.ahead_evaluation_seconds = 0;
    // One per core is adapted to the machine as it goes.
    control.adapt_threads = true;
    // The search's own thread takes no edge of a cut and no point ahead of
    // need: what those meet, a worker meets, on any machine.
    WorkerPoolOptions options;
    options.caller_takes_items = false;
    SupportPool pool(run, control, options);
    std::optional<SwitchingDisplay> switches;
    if (!switching.empty()) {
      switches.emplace(*run.display, pool, switching);
      run.display = &*switches;
    }
    const auto record = [&] {
      if (switches) {
        outcome.counts_used = switches->used;
        run.display = &switches->shown();
      }
      outcome.evaluations = run.objective_link.evaluations;
      outcome.SUPPORT_FAILURES = run.SUPPORT_FAILURES;
      outcome.RECURSIONS = run.RECURSIONS;
      outcome.DEPTH = run.DEPTH;
      outcome.interrupted = control.interrupted;
      outcome.threads = pool.threads();
      outcome.M = run.M;
      for (int row = 1; row <= Screen::kRows; ++row) outcome.screen += program.screen.row_text(row) + "\n";
    };
    try {
      search_whole_box(run, control);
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
  return std::tie(o.evaluations, o.SUPPORT_FAILURES, o.RECURSIONS, o.DEPTH, o.interrupted, o.thrown, o.result, o.screen,
                  o.out);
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

const unsigned kThreadCounts[] = {2, 0};  // 0: one per core, the count adapted to the machine

// The run on one thread that takes the stop where MANY took it.  The
// evaluations made ahead of need call the objective more often, so a stop
// asked for at its n-th call comes earlier in the run on several threads;
// either run stops at the first stop point after the request, and the run
// on one thread asked at the evaluation MANY had made by its stop reaches
// the same one.  A MANY that was not stopped (it ended, or faulted before
// the stop point after its request, however many calls went ahead) is
// matched by a run on one thread that is never asked to stop.
Outcome reference_run(const fs::path& problem, const Outcome& many, Objective& objective) {
  objective.stop_after = many.interrupted ? many.evaluations : std::numeric_limits<std::uint64_t>::max();
  return run(problem, 1, objective);
}

struct Compared {
  Outcome one, many;
};

// The run on `threads` with an objective that `set_up` prepares (left in
// `objective`, with what it saw), against the run on one thread that matches it.
template <class SetUp>
Compared compared_with_one_thread(const fs::path& problem, unsigned threads, Objective& objective, SetUp set_up) {
  set_up(objective);
  Compared c;
  c.many = run(problem, threads, objective);
  Objective reference_objective;
  set_up(reference_objective);
  c.one = reference_run(problem, c.many, reference_objective);
  expect_same(c.one, c.many);
  return c;
}

TEST(ParallelSearch, SameRunAsOnOneThreadWithAStopInTheMiddleOfACut) {
  bool stopped_off_main = false;
  int failures_seen = 0;
  for (const fs::path& problem : corpus_problems()) {
    for (const bool bumpy : {false, true}) {
      SCOPED_TRACE(problem.parent_path().filename().string() + (bumpy ? ", bumpy objective" : ", smooth objective"));
      for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE(threads == 0 ? "one thread per core" : "2 threads");
        Objective objective;
        const Compared c =
            compared_with_one_thread(problem, threads, objective, [&](Objective& o) { o.bumpy = bumpy; });
        if (c.one.SUPPORT_FAILURES > 0 && threads == 2) ++failures_seen;
        if (threads == 2 && c.many.M > 2) {
          EXPECT_EQ(c.many.threads, 2u);
        }
        stopped_off_main = stopped_off_main || objective.stopped_off_main;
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
    for (const fs::path& problem : corpus_problems()) {
      SCOPED_TRACE(problem.parent_path().filename().string());
      for (const unsigned threads : kThreadCounts) {
        Objective objective;
        const Compared runs =
            compared_with_one_thread(problem, threads, objective, [&](Objective& o) { o.fault = c.fault; });
        if (runs.one.out.find("in module") != std::string::npos && threads == 2) ++faulted_runs;
        faulted_off_main = faulted_off_main || objective.faulted_off_main;
      }
    }
    EXPECT_GT(faulted_runs, 0);
    EXPECT_TRUE(faulted_off_main);
  }
}

// The rib climbs evaluate ahead of need: a fault at a point that only such an
// evaluation meets (every point the run on one thread never evaluates
// faults) must not end the run, or change anything of it.
TEST(ParallelSearch, FaultAtAPointOnlyEvaluatedAheadLeavesTheRunAsOnOneThread) {
  const struct {
    const char* what;
    Fault fault;
  } cases[] = {{"an exception", Fault::kThrows}, {"an overflow of the module FUNC", Fault::kOverflows}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t faults_ignored = 0;
    for (const fs::path& problem : corpus_problems()) {
      SCOPED_TRACE(problem.parent_path().filename().string());
      Objective visiting;
      visiting.record = true;
      const Outcome visited = run(problem, 1, visiting);
      for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE(threads == 0 ? "one thread per core" : "2 threads");
        Objective objective;
        objective.fault = c.fault;
        objective.where = Where::kUnvisited;
        objective.visited.insert(visiting.sequence.begin(), visiting.sequence.end());
        const Outcome many = run(problem, threads, objective);
        Objective reference_objective;
        const Outcome one = reference_run(problem, many, reference_objective);
        expect_same(one, many);
        EXPECT_LE(many.evaluations, visited.evaluations);
        faults_ignored += objective.faults;
      }
    }
    EXPECT_GT(faults_ignored, 0u);
  }
}

// A fault at a point the run on one thread evaluates, wherever it falls (in a
// support step, in a batch of a climb, in the slopes), ends the run on
// several threads after the same decisions, with the same texts and counts.
TEST(ParallelSearch, FaultAtAPointTheRunEvaluatesEndsItAsOnOneThread) {
  int faulted_runs = 0;
  std::uint64_t cases_run = 0;
  const std::vector<fs::path> problems = corpus_problems();
  for (std::size_t p = 2; p < problems.size(); p += 4) {
    const fs::path& problem = problems[p];
    SCOPED_TRACE(problem.parent_path().filename().string());
    Objective visiting;
    visiting.record = true;
    run(problem, 1, visiting);
    for (const std::size_t at : {std::size_t{40}, std::size_t{300}, std::size_t{1100}, std::size_t{2400}}) {
      if (at >= visiting.sequence.size()) continue;
      SCOPED_TRACE("the point of evaluation " + std::to_string(at + 1));
      for (const unsigned threads : kThreadCounts) {
        Objective objective;
        objective.fault = at % 2 == 0 ? Fault::kThrows : Fault::kOverflows;
        objective.where = Where::kAtPoints;
        objective.faulting.insert(visiting.sequence[at]);
        const Outcome many = run(problem, threads, objective);
        Objective reference_objective;
        reference_objective.fault = objective.fault;
        reference_objective.where = Where::kAtPoints;
        reference_objective.faulting = objective.faulting;
        const Outcome one = reference_run(problem, many, reference_objective);
        expect_same(one, many);
        if (one.out.find("in module") != std::string::npos) ++faulted_runs;
        ++cases_run;
      }
    }
  }
  EXPECT_GT(faulted_runs, 0);
  EXPECT_GT(cases_run, 0u);
}

// The count of threads changed between batches, up and down and to the
// calling thread alone, changes nothing of the run.
TEST(ParallelSearch, SameRunAsOnOneThreadWhenTheThreadCountChangesMidRun) {
  const std::vector<unsigned> counts = {3, 1, 4, 2, 4, 1};
  std::set<unsigned> used;
  for (const fs::path& problem : corpus_problems()) {
    for (const bool bumpy : {false, true}) {
      SCOPED_TRACE(problem.parent_path().filename().string() + (bumpy ? ", bumpy objective" : ", smooth objective"));
      Objective objective;
      objective.bumpy = bumpy;
      const Outcome many = run(problem, 4, objective, counts);
      Objective reference_objective;
      reference_objective.bumpy = bumpy;
      expect_same(reference_run(problem, many, reference_objective), many);
      used.insert(many.counts_used.begin(), many.counts_used.end());
    }
  }
  // Each count of the cycle was run at.
  EXPECT_EQ(used, (std::set<unsigned>{1, 2, 3, 4}));
}

// The address space of a child limited to its size now and about two thread
// stacks more: most threads cannot start, and the run goes on with those that
// did, as it would on one.
TEST(ParallelSearch, ThreadsThatCannotStartLeaveFewer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#endif
  const fs::path problem = corpus_problems().back();  // M = 16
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
    // One thread needs no room beside its own.
    Objective reference_objective;
    const Outcome one = reference_run(problem, many, reference_objective);
    return fields(one) == fields(many) ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 0) << "threads started: " << end.output;
}

}  // namespace
}  // namespace cutbox
