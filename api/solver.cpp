// The library's run: the driver's steps on a problem handed in as data.  Its
// messages and progress reach the caller as data; nothing is drawn.
#include "cutbox/solver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "api/answer_accuracy_fields.h"
#include "api/convexity_result.h"
#include "api/result_status.h"
#include "api/watched_stop.h"
#include "base/messages.h"
#include "base/notes.h"
#include "driver/exact_checkpoint.h"
#include "driver/problem_checks.h"
#include "driver/program_run.h"
#include "driver/report_extras.h"
#include "driver/run_outcome.h"
#include "driver/run_method.h"
#include "func/objective.h"
#include "func/objective_terms.h"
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
  return call_on_point(args, *static_cast<const ObjectiveFunction*>(context), "the objective");
}

// The objective of Problem::batch_objective at one point: a call of one row.
single evaluate_one_row(ArgSupplier& args, void* context) {
  const BatchObjective& batch = *static_cast<const BatchObjective*>(context);
  return call_on_point(
      args,
      [&batch](std::span<const single> x) {
        single value = std::numeric_limits<single>::quiet_NaN();
        batch(x, x.size(), std::span<single>(&value, 1));
        return value;
      },
      "the objective");
}

// Problem::terms and Problem::batch_terms behind the terms' interface.
single evaluate_term(int, int i, single x, void* context) {
  return (*static_cast<const ObjectiveTerm*>(context))(i, x);
}
single evaluate_one_term(int, int i, single x, void* context) {
  single value = std::numeric_limits<single>::quiet_NaN();
  (*static_cast<const BatchObjectiveTerms*>(context))(std::span<const int>(&i, 1), std::span<const single>(&x, 1),
                                                      std::span<single>(&value, 1));
  return value;
}

// The terms of the problem's objective: its own, or the linked objective's
// when it has none of its own.
ObjectiveTerms problem_terms(const Problem& problem) {
  if (problem.terms) return {evaluate_term, const_cast<ObjectiveTerm*>(&problem.terms)};
  if (problem.batch_terms) return {evaluate_one_term, const_cast<BatchObjectiveTerms*>(&problem.batch_terms)};
  if (!problem.objective && !problem.batch_objective) return linked_objective_terms();
  return {};
}

// The search's display as data: the messages become the result's warnings
// and the progress screen's level and explored share the callback.  Nothing
// is drawn.  Where the screen would change, the run's best point goes to its
// callback and its evaluations are held against the limit.
class SolverDisplay final : public SearchDisplay {
 public:
  SolverDisplay(const RunState& run, const Control& control) : run_(run), control_(control) {}

  void message(std::string_view text) override { take(text); }
  void line(std::string_view text) override { take(text); }
  void level_bar(std::int16_t LEVEL) override {
    level_ = LEVEL;
    report();
  }
  void support_failures(single) override {}
  void explored(single EXPLORED_PERCENT, single) override {
    explored_percent_ = EXPLORED_PERCENT;
    report();
  }

  // The search (solve) watches the evaluation limit through `stop`, which
  // ends it when asked; null: no limit.
  void watch_limit(WatchedStop* stop) { limit_stop_ = stop; }
  bool limit_reached() const { return limit_reached_; }
  // On the solving thread, which alone writes the run's count.
  void watch_evaluations() {
    if (limit_stop_ != nullptr && !limit_reached_ && run_.objective_link.evaluations >= control_.max_evaluations) {
      limit_reached_ = true;
      limit_stop_->request();
    }
  }
  // At the end of the search: the best point, when the last call had an older one.
  void last_best_point() {
    if (control_.best_point) report_best(true);
  }

  // The messages of the run so far, oldest first; an empty line is none.
  std::vector<std::string> messages;

 private:
  void take(std::string_view text) {
    if (!text.empty()) messages.emplace_back(text);
  }
  void report() {
    if (control_.progress)
      control_.progress(Progress{level_, explored_percent_, run_.CRITERION, run_.SUPPORT_FAILURES});
    if (control_.best_point) report_best(false);
    watch_evaluations();
  }
  // The record in the problem's coordinates, unscaled as the objective got it.
  void report_best(bool last) {
    const RunState::Record& record = run_.record;
    if (!record.found || (shown_ && !(record.value > shown_value_))) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && shown_ && std::chrono::duration<double>(now - shown_at_).count() < control_.best_point_interval)
      return;
    x_.clear();
    for (int i = 1; i <= run_.N; ++i) x_.push_back(to_single(quotient(wide(record.x(i)), wide(run_.K(i)))));
    shown_ = true;
    shown_value_ = record.value;
    shown_at_ = now;
    control_.best_point(BestPoint{x_, record.value, run_.objective_link.evaluations});
  }

  const RunState& run_;
  const Control& control_;
  int level_ = 0;
  single explored_percent_ = 0;
  WatchedStop* limit_stop_ = nullptr;
  bool limit_reached_ = false;
  bool shown_ = false;
  single shown_value_ = 0;
  std::chrono::steady_clock::time_point shown_at_;
  std::vector<float> x_;
};

// The objective (the user's or the linked one) under an evaluation limit:
// each of its calls on the solving thread holds the count against the limit,
// so that the search ends at the next safe point after the call that reaches
// it.  The support steps' threads count apart; theirs join the count on the
// solving thread.
struct LimitedObjective {
  UserObjective objective;
  SolverDisplay* display;
  std::thread::id solving = std::this_thread::get_id();
};

single evaluate_limited(ArgSupplier& args, void* context) {
  const LimitedObjective& limited = *static_cast<const LimitedObjective*>(context);
  if (std::this_thread::get_id() == limited.solving) limited.display->watch_evaluations();
  return limited.objective.function == nullptr ? OBJECTIVE(args)
                                               : limited.objective.function(args, limited.objective.context);
}

// One run of the library: the run's state and its display.
class Session {
 public:
  Session(const Problem& problem, const Control& control)
      : problem_(problem), run_(std::make_unique<RunState>()), display_(*run_, control) {
    run_->display = &display_;
    run_->stop_requested = control.stop;
    if (problem.objective) {
      // The contract's evaluation only reads the callable.
      run_->objective_link.user = {evaluate_user_objective, const_cast<ObjectiveFunction*>(&problem.objective)};
    } else if (problem.batch_objective) {
      run_->objective_link.user = {evaluate_one_row, const_cast<BatchObjective*>(&problem.batch_objective)};
    }
  }

  RunState& run() { return *run_; }
  SolverDisplay& display() { return display_; }
  // The search's evaluations held against the limit through `stop`, at every
  // call of the objective on this thread and where the progress is shown.
  void watch_limit(WatchedStop& stop) {
    display_.watch_limit(&stop);
    ObjectiveLink& link = run_->objective_link;
    limited_ = LimitedObjective{link.user, &display_};
    link.user = {evaluate_limited, &limited_};
  }
  // A warning of the library's own, after those written so far.
  void warn(std::string text) { display_.messages.push_back(std::move(text)); }

  // The driver's reading phase on the problem as given: the count and its
  // check, the records, the tolerances, the checks of the whole problem.
  // False when the vectors' lengths disagree; `result` then says so.
  bool take_problem(Result& result, bool exact, bool plain_enumeration = false) {
    RunState& run = *run_;
    const std::size_t m = problem_.XMIN.size();
    if (problem_.XMAX.size() != m || problem_.K.size() != m) {
      set_outcome(result, RunOutcome::kRejected);
      result.message = "XMIN, XMAX AND K DIFFER IN LENGTH";
      return false;
    }
    check_count(run, exact, exact_count_limit(problem_terms(problem_).given(), plain_enumeration),
                static_cast<int>(std::min<std::size_t>(m, std::numeric_limits<int>::max())));
    run.N = run.M = static_cast<std::int16_t>(m);
    run.room_for_variables(run.M);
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
  void take_answer(Result& result, RunOutcome outcome, const AnswerAccuracy& accuracy) {
    const RunState& run = *run_;
    set_outcome(result, outcome);
    result.XOPT.clear();
    for (int i = 1; i <= run.N; ++i) result.XOPT.push_back(run.XOPT(i));
    result.FUNC_VALUE = run.FUNC_VALUE;
    take_accuracy(accuracy, result);
  }

  // The convexity check against the answer that take_answer took, on the
  // run's threads.
  void check_objective(Result& result, unsigned threads) {
    const RunState& run = *run_;
    SampleProblem sample{run.M, RunVector<single>(run.M), RunVector<single>(run.M), run.K,
                         run.A, run.objective_link.user};
    for (int i = 1; i <= run.M; ++i) {
      sample.XMIN(i) = problem_.XMIN[static_cast<std::size_t>(i - 1)];
      sample.XMAX(i) = problem_.XMAX[static_cast<std::size_t>(i - 1)];
    }
    take_convexity(check_convexity(sample, result.FUNC_VALUE, run.stop_requested, threads), run.M, result);
  }

  // Runs `body` as the driver runs its phases: an arithmetic fault of the
  // main program, a fatal stop of any module, and whatever a callback throws
  // end the run with their message.  A planned stop carries its cause and
  // its message; every other message of the run is a warning.
  template <class Body>
  Result run_guarded(Body&& body) {
    Result result;
    try {
      body(result);
    } catch (const ArithmeticFault& fault) {
      fail(result, module_stop(fault, Module::kMain));
    } catch (const FatalStop& stop) {
      fail(result, stop);
    } catch (const EvaluationStopped&) {
      // The stop ended an evaluation before the run had a point to give.
      result = Result{};
      set_outcome(result, RunOutcome::kInterrupted);
    } catch (const std::exception& e) {
      result = Result{};
      set_outcome(result, RunOutcome::kException);
      result.message = e.what();
    } catch (...) {
      result = Result{};
      set_outcome(result, RunOutcome::kException);
      result.message = "unknown exception";
    }
    result.warnings = std::move(display_.messages);
    return result;
  }

 private:
  void fail(Result& result, const FatalStop& stop) {
    result = Result{};
    if (stop.planned) {
      set_outcome(result,
                  stop.cause == PlannedCause::kEmptySet ? RunOutcome::kEmptyFeasibleSet : RunOutcome::kRejected);
      result.message = stop.message;
      // The message that said why is the result's, not a warning.
      if (!display_.messages.empty() && display_.messages.back() == stop.message) display_.messages.pop_back();
      return;
    }
    set_outcome(result, RunOutcome::kFatalStop);
    result.message = stop_line(stop);
    if (!stop.origin.empty()) display_.messages.push_back(stop.origin);
  }

  const Problem& problem_;
  std::unique_ptr<RunState> run_;  // large: the search's work arrays
  SolverDisplay display_;
  LimitedObjective limited_{};
};

}  // namespace

Result solve(const Problem& problem, const Control& control) {
  Session session(problem, control);
  return session.run_guarded([&](Result& result) {
    RunState& run = session.run();
    if (!session.take_problem(result, false)) return;
    run.stop_requested = control.stop;
    MethodPlan plan;
    plan.threads = control.threads;
    // The limit needs a stop of the library's own, the caller's flag passed on.
    std::optional<WatchedStop> limit_stop;
    if (control.max_evaluations > 0) {
      limit_stop.emplace(control.stop, 0);
      plan.stop = &*limit_stop;
      session.watch_limit(*limit_stop);
    }
    const MethodResult method = run_method(run, plan);
    session.display().last_best_point();
    run.stop_requested = control.stop;
    result.evaluation_limit_reached = session.display().limit_reached() && method.interrupted();
    session.take_answer(result, method.interrupted() ? RunOutcome::kInterrupted : RunOutcome::kSolved, method.accuracy);
    if (method.stop_cause == StopCause::kDepthLimit) result.message = std::string(kDeepestLevelReached);
    result.RECURSIONS = run.RECURSIONS;
    result.DEPTH = run.DEPTH;
    result.SUPPORT_FAILURES = run.SUPPORT_FAILURES;
    result.evaluations = run.objective_link.evaluations;
    if (control.check_objective) session.check_objective(result, control.threads);
  });
}

Result solve_exact(const Problem& problem, unsigned threads, const Control& control) {
  Session session(problem, control);
  return session.run_guarded([&](Result& result) {
    RunState& run = session.run();
    if (!session.take_problem(result, true, control.plain_enumeration)) return;
    if (control.max_evaluations > 0) {
      set_outcome(result, RunOutcome::kRejected);
      result.message = "AN EVALUATION LIMIT IS FOR THE SEARCH: THE EXACT MODE EVALUATES EVERY VERTEX";
      return;
    }
    std::optional<ExactCheckpoint> checkpoint;
    std::optional<EnumerationLedger> ledger;
    if (!control.checkpoint.empty() && run.M > kMaxExactVariables) {
      session.warn(note_text(Note::kCheckpointNotKept, {control.checkpoint, std::to_string(kMaxExactVariables)}));
    } else if (!control.checkpoint.empty()) {
      const ProblemAsRead as_read{run.M, run.XMIN, run.XMAX, run.K, run.A, run.DELTA1, run.DELTA_FUNC, run.DELTA2};
      checkpoint.emplace(control.checkpoint, run_identity(as_read, control.checkpoint_objective), run.M);
      const std::string refusal = checkpoint->open();
      if (!refusal.empty()) {
        set_outcome(result, RunOutcome::kRejected);
        result.message = refusal.substr(refusal.find(' ') + 1);  // without the program's "cutbox: "
        return;
      }
      ledger = checkpoint->ledger();
    }
    const std::uint64_t before = ledger ? ledger->start.tally.candidates : 0;
    run.stop_requested = control.stop;
    MethodPlan plan;
    plan.mode = SearchMode::kExact;
    plan.threads = threads;
    if (problem.batch_objective) plan.batch = std::cref(problem.batch_objective);
    if (control.progress) {
      plan.vertex_share = [&control, before, time_left = TimeLeft()](std::uint64_t done, std::uint64_t total) mutable {
        control.progress(Progress{0, candidate_share(done, total), kNoCriterion, 0,
                                  time_left.update(done - before, total - before)});
      };
      plan.bounded_progress = [&control](const SeparableProgress&) {
        control.progress(Progress{0, 0, kNoCriterion, 0});
      };
    }
    plan.terms = problem_terms(problem);
    plan.plain_enumeration = control.plain_enumeration;
    plan.refused = [&session](const std::string& why) { session.warn(why); };
    plan.ledger = ledger ? &*ledger : nullptr;
    const MethodResult method = run_method(run, plan);
    result.resumed = checkpoint && checkpoint->resumed() && method.ledger_used;
    result.candidates_before = result.resumed ? checkpoint->candidates_before() : 0;
    result.bounded_search = method.bounded.ran;
    result.proof_complete = method.bounded.complete;
    result.nodes = method.bounded.nodes;
    result.bound = method.bounded.bound;
    result.margin = method.bounded.margin;
    result.gap = method.bounded.gap;
    // The vertices valued before this call are not its evaluations.
    const std::uint64_t own = method.vertices - method.vertices_before;
    result.evaluations = own + method.other_evaluations;
    if (!method.has_answer) {
      // Stopped before the first vertex: the stop is honoured, with no point.
      set_outcome(result, RunOutcome::kInterrupted);
      return;
    }
    session.take_answer(result, method.interrupted() ? RunOutcome::kInterrupted : RunOutcome::kSolved, method.accuracy);
    result.evaluations = own + method.other_evaluations + run.objective_link.evaluations;
    if (control.check_objective) session.check_objective(result, threads);
  });
}

}  // namespace cutbox
