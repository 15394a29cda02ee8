#include "driver/program/driver.h"

#include <cstdio>

#include "driver/problem_checks.h"
#include "driver/problem_file.h"
#include "driver/progress_screen.h"
#include "driver/report.h"
#include "driver/program/output_guard.h"
#include "driver/program/report_extras.h"
#include "driver/result_file.h"
#include "driver/scaling.h"
#include "search/explore.h"
#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

// The count is read into a single, 0.1 added, and rounded: 2.9999 gives 3.
// The arrays hold 20 variables at most.
void read_count(RunState& run, ProblemFile& problem) {
  run.COMMENT_TEXT = problem.read_text();
  run.TEMP = problem.read_number();
  run.N = run.M = round_count(run.TEMP);
  check_count(run);
  run.COMMENT_TEXT = problem.read_text();
}

void read_and_echo(RunState& run, ProblemFile& problem, ReportOutput out) {
  read_count(run, problem);
  for (int row = 1; row <= 6; ++row) print_line(out.screen, "");  // rows 1-6 belong to the progress screen
  echo_count(run, out);
  for (run.I = 1; run.I <= run.N; ++run.I) {
    run.TEMP = problem.read_number();
    run.J = round_count(run.TEMP);
    run.XMIN(run.I) = problem.read_number();
    run.XMAX(run.I) = problem.read_number();
    echo_bounds_record(run, out, run.I);
  }
  run.COMMENT_TEXT = problem.read_text();
  echo_coefficient_heading(out);
  for (run.I = 1; run.I <= run.N; ++run.I) {
    run.TEMP = problem.read_number();
    run.J = round_count(run.TEMP);
    run.K(run.I) = problem.read_number();
    echo_coefficient_record(run, out, run.I);
  }
  run.COMMENT_TEXT = problem.read_text();
  run.A = problem.read_number();
  echo_balance(run, out);
  run.COMMENT_TEXT = problem.read_text();
  run.DELTA1 = problem.read_number();
  run.COMMENT_TEXT = problem.read_text();
  run.DELTA_FUNC = problem.read_number();
  run.COMMENT_TEXT = problem.read_text();
  run.DELTA2 = problem.read_number();
  echo_tolerances(run, out);
  problem.close();
}

void ring_bells(ProgramEnvironment& env) {
  for (int i = 0; i < 10; ++i) env.write_stdout("\a");
}

}  // namespace

void search_whole_box(RunState& run) {
  try {
    EXPLORE(run, run.OPT_VALUE, run.XOPT, run.OPT_BASIS, run.XMIN, run.XMAX, run.A, run.EXPLORED);
  } catch (const SearchInterrupted&) {
    // The first vertex is always recorded before the first safe point.
    run.interrupted = true;
    run.OPT_VALUE = run.record.value;
    run.XOPT = run.record.x;
    run.OPT_BASIS = run.record.basis;
    run.LEVEL = 0;
  }
}

std::string stop_text(const FatalStop& stop) {
  const ModuleName& module = module_name(stop.module);
  const StopText& text = stop_text(stop.reason);
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(module.segment),
                static_cast<unsigned>(text.code));
  std::string out = stop.planned ? "\n" : "";
  out += "\n";
  out += text.text;
  out += " in module ";
  out += module.name;
  out += " at address ";
  out += location;
  out += "\n";
  return out;
}

// The fatal stop: the stop text to standard output, every file closed with
// what was written kept, and the key wait on the console.
void end_with_stop(ProgramEnvironment& env, const FatalStop& stop, ProblemFile& problem, ResultFile& result) {
  env.settle_screen();
  env.write_stdout(stop_text(stop));
  problem.close();
  try {
    result.close();
  } catch (const FatalStop& late) {
    // The buffered lines could not be written either: say so, then end.
    env.write_stdout(stop_text(late));
  }
  if (env.wait_for_key) {
    env.write_stdout("\nHit any key to return to system");
    env.wait_for_key();
    env.write_stdout("\n");
  }
}

namespace {

// The stop request is live from arm() to the end of this scope.
class ArmedStop {
 public:
  ArmedStop(SearchStop* stop, bool with_time_limit) : stop_(stop) {
    if (stop_ != nullptr) stop_->arm(with_time_limit);
  }
  ~ArmedStop() {
    if (stop_ != nullptr) stop_->disarm();
  }
  ArmedStop(const ArmedStop&) = delete;
  ArmedStop& operator=(const ArmedStop&) = delete;

 private:
  SearchStop* stop_;
};

// Every vertex of the scaled problem, the share done shown on row 1.
BestVertex enumerate_scaled(const ProgramEnvironment& env, const RunState& run, const std::atomic<bool>* stop) {
  Screen& screen = *env.screen;
  const auto progress = [&screen](std::uint64_t done, std::uint64_t total) { update_vertex_share(screen, done, total); };
  return enumerate_vertices(vertex_problem(run), env.threads, progress, stop);
}

// What the extras found beside the run's own state.
struct ExtraResults {
  std::uint64_t vertices = 0, candidates = 0;  // the exact mode's counts
  std::uint64_t evaluations = 0;               // the exact mode's objective evaluations
  VertexCheck check;
  ConvexityCheck convexity;
};

// The exact mode in place of EXPLORE: the best vertex becomes XOPT with its
// basis.  An empty polytope ends the run as the search would.
void search_all_vertices(const ProgramEnvironment& env, RunState& run, ExtraResults& extras) {
  BestVertex best = enumerate_scaled(env, run, run.stop_requested);
  extras.evaluations += best.vertices;
  run.interrupted = best.candidates < candidate_count(run.M);
  if (run.interrupted && !best.found) {
    // Stopped before the first vertex: there is no answer to report yet, so
    // the enumeration runs through (a second interrupt still ends the program).
    best = enumerate_scaled(env, run, nullptr);
    extras.evaluations += best.vertices;
    run.interrupted = false;
  }
  extras.vertices = best.vertices;
  extras.candidates = best.candidates;
  if (!best.found) {
    run.display->message(kPermitableSetIsEmpty);
    planned_stop();
  }
  run.OPT_VALUE = best.value;
  run.XOPT = best.point;
  run.OPT_BASIS = best.basis;
}

// The best vertex against the search's answer, at the repaired point
// (answer, scaled) and its FUNC_VALUE.
void check_against_vertices(ProgramEnvironment& env, const RunState& run, const SingleVector& answer,
                            VertexCheck& check) {
  if (run.interrupted) {
    check.verdict = CheckVerdict::kSkipped;
    return;
  }
  BestVertex best;
  {
    const ArmedStop armed(env.stop, false);
    best = enumerate_scaled(env, run, env.stop != nullptr ? &env.stop->requested() : nullptr);
  }
  check.vertices = best.vertices;
  check.candidates = best.candidates;
  if (best.candidates < candidate_count(run.M)) {
    check.verdict = CheckVerdict::kInterrupted;
    return;
  }
  if (!best.found) {
    check.verdict = CheckVerdict::kNoVertex;
    return;
  }
  check.best_vertex_value = best.value;
  if (best.value > run.FUNC_VALUE) {
    check.verdict = CheckVerdict::kVertexBetter;
    check.DIFFERENCE = to_single(wide(best.value) - wide(run.FUNC_VALUE));
  } else if (best.value < run.FUNC_VALUE) {
    check.verdict = CheckVerdict::kAnswerBetter;
    check.DIFFERENCE = to_single(wide(run.FUNC_VALUE) - wide(best.value));
  } else {
    bool same = true;
    for (int i = 1; i <= run.M; ++i) same = same && answer(i) == best.point(i);
    check.verdict = same ? CheckVerdict::kAnswerIsBestVertex : CheckVerdict::kAnswerAsGood;
  }
}

// Where the run is, for the account of how it ended.
enum class Phase : std::uint8_t { kReading, kPreparing, kSearching, kReporting };

void remember_problem(const RunState& run, RunSummary& summary) {
  summary.problem_read = true;
  ProblemAsRead& p = summary.problem;
  p.M = run.M;
  p.XMIN = run.XMIN;
  p.XMAX = run.XMAX;
  p.K = run.K;
  p.A = run.A;
  p.DELTA1 = run.DELTA1;
  p.DELTA_FUNC = run.DELTA_FUNC;
  p.DELTA2 = run.DELTA2;
}

void remember_result(const RunState& run, const ExtraResults& extras, RunSummary& summary) {
  summary.RECURSIONS = run.RECURSIONS;
  summary.DEPTH = run.DEPTH;
  summary.SUPPORT_FAILURES = run.SUPPORT_FAILURES;
  summary.vertices = extras.vertices;
  summary.candidates = extras.candidates;
  summary.evaluations = run.objective_link.evaluations + extras.evaluations;
  summary.check = extras.check;
  summary.convexity = extras.convexity;
  summary.STARTED_TEXT = run.STARTED_TEXT;
  summary.FINISHED_TEXT = run.FINISHED_TEXT;
}

}  // namespace

int run_program(ProgramEnvironment& env) {
  RunState run;
  Screen& screen = *env.screen;
  ScreenDisplay display(screen);
  run.display = &display;
  ResultFile result;
  ProblemFile problem;
  const ReportOutput out{screen, result};
  const bool exact = env.mode == SearchMode::kExact;
  ExtraResults extras;
  RunSummary summary;
  summary.version = std::string(kVersion);
  summary.exact = exact;
  Phase phase = Phase::kReading;
  StopCause stop_cause = StopCause::kNone;
  std::string refusal;  // why the result file may not be written
  int status = 0;
  if (env.stop != nullptr) run.stop_requested = &env.stop->requested();
  try {
    screen.clear();
    run.STARTED_TEXT = time_and_date(*env.clock);
    problem.open(env.problem_path);
    refusal = output_conflict(env.problem_path, env.result_path, "");
    if (refusal.empty() && !result.open(env.result_path))
      refusal = "cutbox: the result file '" + env.result_path + "' is in use by another run";
    if (!refusal.empty()) fatal_stop(StopReason::kPathFileAccessError);
    read_and_echo(run, problem, out);
    // The whole echo reaches the disk before the search, however the run ends.
    result.flush();
    remember_problem(run, summary);
    phase = Phase::kPreparing;
    check_problem(run);

    scale(run);
    draw_frame(screen);
    prepare_search(run);
    phase = Phase::kSearching;
    {
      const ArmedStop armed(env.stop, true);
      if (exact) {
        search_all_vertices(env, run, extras);
      } else if (env.search) {
        env.search(run);
      } else {
        search_whole_box(run);
      }
      if (run.interrupted)
        stop_cause = run.depth_exhausted                                         ? StopCause::kDepthLimit
                     : env.stop != nullptr && env.stop->time_limit_reached() ? StopCause::kTimeLimit
                                                                              : StopCause::kSignal;
    }
    phase = Phase::kReporting;

    repair(run);
    const SingleVector answer = run.XOPT;  // the repaired point, scaled
    unscale(run);
    if (env.verify && !exact) check_against_vertices(env, run, answer, extras.check);
    if (env.check_objective || exact || env.verify) {
      const ProblemAsRead& p = summary.problem;
      const SampleProblem sample{p.M, p.XMIN, p.XMAX, p.K, p.A, run.objective_link.user};
      extras.convexity = check_convexity(sample, run.FUNC_VALUE);
    }
    screen.flush();
    if (exact) {
      write_point(run, out);
      write_vertex_statistics(extras.vertices, extras.candidates, out);
    } else {
      write_result(run, out);
    }
    write_interruption(stop_cause, out);
    write_check(extras.check, out);
    write_convexity(extras.convexity, out);
    run.FINISHED_TEXT = time_and_date(*env.clock);
    write_times(run, out);
    env.settle_screen();
    if (env.bells) ring_bells(env);
    result.close();
    summary.outcome = run.interrupted ? RunOutcome::kInterrupted : RunOutcome::kSolved;
    summary.interruption = stop_cause;
    summary.has_result = true;
    summary.XOPT = run.XOPT;
    summary.FUNC_VALUE = run.FUNC_VALUE;
    summary.OPT_BASIS = run.OPT_BASIS;
  } catch (const ArithmeticFault& fault) {
    // A fault of the main program's own arithmetic; the objective and the
    // service routines name their own modules.
    const FatalStop stop{stop_reason(fault.kind), Module::kMain, false};
    end_with_stop(env, stop, problem, result);
    summary.message = std::string(stop_text(stop.reason).text);
    summary.module = std::string(module_name(stop.module).name);
  } catch (const FatalStop& stop) {
    if (!refusal.empty() && env.refuse) {
      env.settle_screen();
      problem.close();
      status = env.refuse(refusal);
    } else {
      end_with_stop(env, stop, problem, result);
    }
    if (stop.planned && phase == Phase::kSearching) {
      summary.outcome = RunOutcome::kEmptyFeasibleSet;
    } else {
      summary.message = std::string(stop_text(stop.reason).text);
      summary.module = std::string(module_name(stop.module).name);
    }
  }
  if (env.summary) {
    remember_result(run, extras, summary);
    // A stopped run has no finishing time of its own: the account takes the
    // time it ends.
    if (summary.FINISHED_TEXT.empty()) summary.FINISHED_TEXT = time_and_date(*env.clock);
    while (!summary.module.empty() && summary.module.back() == ' ') summary.module.pop_back();
    env.summary(summary);
  }
  return status;
}

}  // namespace cutbox
