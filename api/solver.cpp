// The library's run: the driver's steps on a problem handed in as data, with
// a screen that nobody shows.  The screen's view keeps the messages written at
// the cursor and turns the progress screen's updates into the callback.
#include "cutbox/solver.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "api/convexity_result.h"
#include "base/messages.h"
#include "driver/exact_checkpoint.h"
#include "driver/problem_checks.h"
#include "driver/program_run.h"
#include "driver/report_extras.h"
#include "driver/progress_screen.h"
#include "driver/scaling.h"
#include "driver/screen.h"
#include "func/point_objective.h"
#include "search/search_state.h"
#include "search/time_left.h"
#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

// The objective of Problem::objective, behind the objective contract: the
// count, then the coordinates, from the argument supplier.
single evaluate_user_objective(ArgSupplier& args, void* context) {
  // Stored as a single, as an objective's value is: inf and NaN are "Overflow".
  return call_on_point(args, *static_cast<const ObjectiveFunction*>(context));
}

// The objective of Problem::batch_objective at one point: a call of one row.
single evaluate_one_row(ArgSupplier& args, void* context) {
  const BatchObjective& batch = *static_cast<const BatchObjective*>(context);
  return call_on_point(args, [&batch](std::span<const single> x) {
    single value = std::numeric_limits<single>::quiet_NaN();
    batch(x, x.size(), std::span<single>(&value, 1));
    return value;
  });
}

class SolverView final : public ScreenView {
 public:
  SolverView(const RunState& run, const Control& control) : run_(run), control_(control) {}

  void on_text(std::string_view bytes, bool positioned) override {
    if (!positioned) line_ += bytes;
  }
  void on_line_end(bool positioned, bool forced) override {
    // A forced line end only wraps the line; a message is one line of text.
    if (positioned || forced) return;
    if (!line_.empty()) lines.push_back(line_);
    line_.clear();
  }
  void on_clear() override { line_.clear(); }
  void on_note(std::string_view text) override { lines.emplace_back(text); }
  void on_flush() override {}
  void on_level(std::int16_t LEVEL) override {
    level_ = LEVEL;
    report();
  }
  void on_explored(single EXPLORED_PERCENT, single) override {
    explored_percent_ = EXPLORED_PERCENT;
    report();
  }

  // The lines written at the cursor so far, oldest first.
  std::vector<std::string> lines;

 private:
  void report() {
    if (control_.progress) control_.progress(Progress{level_, explored_percent_, run_.CRITERION, run_.SUPPORT_FAILURES});
  }

  const RunState& run_;
  const Control& control_;
  std::string line_;
  int level_ = 0;
  single explored_percent_ = 0;
};

// One run of the library: the run's state, the screen and its view.
class Session {
 public:
  Session(const Problem& problem, const Control& control)
      : problem_(problem), run_(std::make_unique<RunState>()), view_(*run_, control) {
    screen_.set_view(&view_);
    run_->display = &display_;
    if (problem.objective) {
      // The contract's evaluation only reads the callable.
      run_->objective_link.user = {evaluate_user_objective, const_cast<ObjectiveFunction*>(&problem.objective)};
    } else if (problem.batch_objective) {
      run_->objective_link.user = {evaluate_one_row, const_cast<BatchObjective*>(&problem.batch_objective)};
    }
  }

  RunState& run() { return *run_; }
  Screen& screen() { return screen_; }

  // The driver's reading phase on the problem as given: the count and its
  // check, the records, the tolerances, the checks of the whole problem.
  // False when the vectors' lengths disagree; `result` then says so.
  bool take_problem(Result& result, bool exact = false) {
    RunState& run = *run_;
    screen_.clear();
    const std::size_t m = problem_.XMIN.size();
    if (problem_.XMAX.size() != m || problem_.K.size() != m) {
      result.status = Status::kInvalidProblem;
      result.message = "XMIN, XMAX AND K DIFFER IN LENGTH";
      return false;
    }
    run.N = run.M = static_cast<std::int16_t>(std::min<std::size_t>(m, 32767));
    check_count(run, exact);
    for (int i = 1; i <= run.N; ++i) {
      run.XMIN(i) = problem_.XMIN[static_cast<std::size_t>(i - 1)];
      run.XMAX(i) = problem_.XMAX[static_cast<std::size_t>(i - 1)];
      run.K(i) = problem_.K[static_cast<std::size_t>(i - 1)];
    }
    run.A = problem_.A;
    run.DELTA1 = problem_.DELTA1;
    run.DELTA_FUNC = problem_.DELTA_FUNC;
    run.DELTA2 = problem_.DELTA2;
    check_problem(run);
    return true;
  }

  // The answer as the driver leaves it after the repair and the unscaling.
  void take_answer(Result& result, Status status) {
    const RunState& run = *run_;
    result.status = status;
    result.stopped = status == Status::kStopped;
    result.XOPT.clear();
    for (int i = 1; i <= run.N; ++i) result.XOPT.push_back(run.XOPT(i));
    result.FUNC_VALUE = run.FUNC_VALUE;
  }

  // The convexity check against the answer that take_answer took.
  void check_objective(Result& result) {
    const RunState& run = *run_;
    SampleProblem sample{run.M, {}, {}, run.K, run.A, run.objective_link.user};
    for (int i = 1; i <= run.M; ++i) {
      sample.XMIN(i) = problem_.XMIN[static_cast<std::size_t>(i - 1)];
      sample.XMAX(i) = problem_.XMAX[static_cast<std::size_t>(i - 1)];
    }
    take_convexity(check_convexity(sample, result.FUNC_VALUE), run.M, result);
  }

  // Every line written at the cursor is a warning, but the one that a
  // planned stop ended the run with.
  void take_messages(Result& result, bool last_is_the_stop) {
    std::vector<std::string>& lines = view_.lines;
    if (last_is_the_stop && !lines.empty()) {
      result.message = lines.back();
      lines.pop_back();
    }
    result.warnings = lines;
  }

  // Runs `body` as the driver runs its phases: an arithmetic fault of the
  // main program, a fatal stop of any module, and whatever a callback throws
  // end the run with their message.
  template <class Body>
  Result run_guarded(Body&& body) {
    Result result;
    bool planned = false;
    try {
      body(result);
    } catch (const ArithmeticFault& fault) {
      fail(result, FatalStop{stop_reason(fault.kind), Module::kMain, false});
    } catch (const FatalStop& stop) {
      planned = stop.planned;
      fail(result, stop);
    } catch (const std::exception& e) {
      result = Result{};
      result.status = Status::kException;
      result.message = e.what();
    } catch (...) {
      result = Result{};
      result.status = Status::kException;
      result.message = "unknown exception";
    }
    take_messages(result, planned);
    if (planned && result.message.empty()) result.message = stop_text(StopReason::kStop).text;
    if (planned && result.message == kPermitableSetIsEmpty) {
      result.status = Status::kEmptySet;
      result.empty_set = true;
    }
    return result;
  }

 private:
  static void fail(Result& result, const FatalStop& stop) {
    result = Result{};
    if (stop.planned) {
      // The message is the line written just before the stop.
      result.status = Status::kInvalidProblem;
      return;
    }
    result.status = Status::kFatalStop;
    // The fatal stop's line, without the line ends around it.
    std::string text = stop_text(stop);
    const auto first = text.find_first_not_of('\n');
    const auto last = text.find_last_not_of('\n');
    result.message = first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
  }

  const Problem& problem_;
  std::unique_ptr<RunState> run_;  // large: the search's work arrays
  SolverView view_;
  Screen screen_;
  ScreenDisplay display_{screen_};
};

}  // namespace

Result solve(const Problem& problem, const Control& control) {
  Session session(problem, control);
  return session.run_guarded([&](Result& result) {
    RunState& run = session.run();
    if (!session.take_problem(result)) return;
    scale(run);
    draw_frame(session.screen());
    prepare_search(run);
    run.stop_requested = control.stop;
    run.support_threads = control.threads;
    search_whole_box(run);
    repair(run);
    unscale(run);
    session.take_answer(result, run.interrupted ? Status::kStopped : Status::kSolved);
    if (run.depth_exhausted) result.message = std::string(kDeepestLevelReached);
    result.RECURSIONS = run.RECURSIONS;
    result.DEPTH = run.DEPTH;
    result.SUPPORT_FAILURES = run.SUPPORT_FAILURES;
    result.evaluations = run.objective_link.evaluations;
    if (control.check_objective) session.check_objective(result);
  });
}

Result solve_exact(const Problem& problem, unsigned threads, const Control& control) {
  Session session(problem, control);
  return session.run_guarded([&](Result& result) {
    RunState& run = session.run();
    if (!session.take_problem(result, true)) return;
    std::optional<ExactCheckpoint> checkpoint;
    std::optional<EnumerationLedger> ledger;
    if (!control.checkpoint.empty()) {
      const ProblemAsRead as_read{run.M, run.XMIN, run.XMAX, run.K, run.A, run.DELTA1, run.DELTA_FUNC, run.DELTA2};
      checkpoint.emplace(control.checkpoint, run_identity(as_read, control.checkpoint_objective), run.M);
      std::string refusal = checkpoint->open();
      if (!refusal.empty()) {
        result.status = Status::kInvalidProblem;
        result.message = refusal.substr(refusal.find(' ') + 1);  // without the program's "cutbox: "
        return;
      }
      ledger = checkpoint->ledger();
      result.resumed = checkpoint->resumed();
      result.candidates_before = checkpoint->candidates_before();
    }
    scale(run);
    prepare_search(run);

    VertexProblem vertices = vertex_problem(run);
    if (problem.batch_objective) vertices.batch = std::cref(problem.batch_objective);
    std::function<void(std::uint64_t, std::uint64_t)> share;
    if (control.progress) {
      const std::uint64_t before = result.candidates_before;
      share = [&control, before, time_left = TimeLeft()](std::uint64_t done, std::uint64_t total) mutable {
        control.progress(Progress{0, candidate_share(done, total), kNoCriterion, 0,
                                  time_left.update(done - before, total - before)});
      };
    }
    const BestVertex best =
        enumerate_vertices(vertices, threads, share, control.stop, {}, ledger ? &*ledger : nullptr);
    const bool stopped = best.candidates < candidate_count(run.M);
    // The vertices valued before this call are not its evaluations.
    const std::uint64_t own = best.vertices - (ledger ? ledger->start.tally.vertices : 0);
    result.evaluations = own;
    if (!best.found) {
      if (stopped) {
        result.status = Status::kStopped;
        result.stopped = true;
      } else {
        // The program's message for a box without a point of the plane.
        write_message(session.screen(), kPermitableSetIsEmpty);
        planned_stop();
      }
      return;
    }
    // The closing coordinate of the vertex already is A minus the others; the
    // repair recomputes it the same way.
    run.XOPT = best.point;
    run.OPT_BASIS = best.basis;
    repair(run);
    unscale(run);
    session.take_answer(result, stopped ? Status::kStopped : Status::kSolved);
    result.evaluations = own + run.objective_link.evaluations;
    if (control.check_objective) session.check_objective(result);
  });
}

}  // namespace cutbox
