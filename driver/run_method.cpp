#include "driver/run_method.h"

#include <optional>

#include "base/messages.h"
#include "driver/problem_checks.h"
#include "driver/scaling.h"
#include "search/explore.h"
#include "search/support_pool.h"

namespace cutbox {
namespace {

// Every vertex in place of EXPLORE: the best becomes XOPT with its basis.
// A stop before the first vertex is honoured and leaves no answer.
bool search_all_vertices(RunState& run, const MethodPlan& plan, MethodResult& result, SearchControl& control) {
  VertexProblem problem = vertex_problem(run);
  problem.batch = plan.batch;
  const BestVertex best =
      plan.enumerate
          ? plan.enumerate(problem, plan.threads, plan.vertex_share, run.stop_requested, plan.ledger)
          : enumerate_vertices(problem, plan.threads, plan.vertex_share, run.stop_requested, {}, plan.ledger);
  result.ledger_used = plan.ledger != nullptr;
  result.vertices_before = plan.ledger != nullptr ? plan.ledger->start.tally.vertices : 0;
  result.vertices = best.vertices;
  result.candidates = best.candidates;
  control.interrupted = best.candidates < candidate_count(run.M);
  if (!best.found) {
    if (control.interrupted) return false;
    run.display->message(kPermitableSetIsEmpty);
    planned_stop(PlannedCause::kEmptySet, kPermitableSetIsEmpty);
  }
  run.OPT_VALUE = best.value;
  copy_elements(run.XOPT, best.point, run.M);
  run.OPT_BASIS = best.basis;
  return true;
}

// The bounded search in place of the enumeration: no value when the terms
// fail their checks (plan.refused is told why) and every vertex is to be
// evaluated instead; otherwise whether it found a vertex.  A stop before the
// first vertex is honoured as the enumeration's is.
std::optional<bool> search_bounded(RunState& run, const MethodPlan& plan, MethodResult& result,
                                   SearchControl& control) {
  // On one thread: the nodes and vertices it reports then follow from the
  // problem alone, not from the schedule of several threads, and its one
  // open list made several threads slower than one on every problem tried.
  const BoundedExact b = bounded_exact(run, plan.terms, 1, run.stop_requested, plan.bounded_progress);
  result.other_evaluations = b.evaluations - b.vertices;
  if (b.outcome == BoundedExact::Outcome::kRefused) {
    if (plan.refused) plan.refused(b.refusal);
    return std::nullopt;
  }
  result.vertices = b.vertices;
  result.candidates = candidate_count(run.M);
  result.bounded = b.figures;
  control.interrupted = b.stopped;
  if (b.outcome == BoundedExact::Outcome::kNoVertex) {
    if (control.interrupted) return false;
    run.display->message(kPermitableSetIsEmpty);
    planned_stop(PlannedCause::kEmptySet, kPermitableSetIsEmpty);
  }
  return true;
}

}  // namespace

void search_whole_box(RunState& run, SearchControl& control) {
  // A caller that wants the pool's figures attaches its own.
  std::optional<SupportPool> pool;
  if (run.support_pool == nullptr) pool.emplace(run, control);
  // The search's vectors are fixed in size: the box and the answer go in and
  // out of them here.
  SingleVector BEST_X, LO, HI;
  copy_elements(LO, run.XMIN, run.M);
  copy_elements(HI, run.XMAX, run.M);
  const auto take_record = [&run, &control, &BEST_X] {
    control.interrupted = true;
    run.OPT_VALUE = run.record.value;
    BEST_X = run.record.x;
    run.OPT_BASIS = run.record.basis;
    run.LEVEL = 0;
  };
  try {
    EXPLORE(run, run.OPT_VALUE, BEST_X, run.OPT_BASIS, LO, HI, run.A, run.EXPLORED);
  } catch (const SearchInterrupted& e) {
    // The first vertex is always recorded before the first safe point.
    control.depth_exhausted = e.deepest_level;
    take_record();
  } catch (const EvaluationStopped&) {
    // The stop ended an evaluation: as if it had come at the safe point
    // before it.  Before the first vertex there is no answer to give.
    if (!run.record.found) throw;
    take_record();
  }
  copy_elements(run.XOPT, BEST_X, run.M);
}

MethodResult run_method(RunState& run, const MethodPlan& plan) {
  MethodResult result;
  SearchControl control;
  control.support_threads = plan.threads;
  scale(run);
  if (plan.draw_frame) plan.draw_frame();
  prepare_search(run);
  {
    const ArmedStop armed(plan.stop, true);
    if (plan.stop != nullptr) run.stop_requested = &plan.stop->requested();
    switch (plan.mode) {
      case SearchMode::kExact: {
        std::optional<bool> answered;
        if (plan.terms.given() && !plan.plain_enumeration) answered = search_bounded(run, plan, result, control);
        if (!answered) check_enumeration_count(run);
        result.has_answer = answered ? *answered : search_all_vertices(run, plan, result, control);
        break;
      }
      case SearchMode::kExplore:
        if (plan.search) {
          plan.search(run, control);
        } else {
          search_whole_box(run, control);
        }
        result.has_answer = true;
        break;
    }
  }
  if (control.interrupted) {
    if (control.depth_exhausted) {
      result.stop_cause = StopCause::kDepthLimit;
    } else {
      result.stop_cause =
          plan.stop != nullptr && plan.stop->time_limit_reached() ? StopCause::kTimeLimit : StopCause::kSignal;
    }
  }
  if (!result.has_answer) return result;
  measure_balance(run, result.accuracy);
  try {
    repair(run);
  } catch (const EvaluationStopped&) {
    // The stop ended the answer's own evaluation too: its value is the one
    // the run found for it.
    run.FUNC_VALUE = run.OPT_VALUE;
  }
  measure_bounds(run, result.accuracy);
  result.answer = run.XOPT;
  unscale(run);
  return result;
}

}  // namespace cutbox
