#include "driver/program_run.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "driver/problem_checks.h"
#include "driver/exact_checkpoint.h"
#include "driver/problem_file.h"
#include "driver/progress_screen.h"
#include "driver/report.h"
#include "driver/output_guard.h"
#include "driver/report_extras.h"
#include "driver/result_file.h"
#include "driver/scaling.h"
#include "search/explore.h"
#include "search/support_pool.h"
#include "search/time_left.h"
#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

// The count is read into a single, 0.1 added, and rounded: 2.9999 gives 3.
// The search takes 20 variables at most, the exact mode 40.
void read_count(RunState& run, ProblemFile& problem, bool exact) {
  run.COMMENT_TEXT = problem.read_text();
  run.TEMP = problem.read_number();
  run.N = run.M = round_count(run.TEMP);
  check_count(run, exact);
  run.COMMENT_TEXT = problem.read_text();
}

void read_and_echo(RunState& run, ProblemFile& problem, ReportOutput out, bool exact) {
  read_count(run, problem, exact);
  pass_frame_rows(out.screen);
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
  // A caller that wants the pool's figures attaches its own.
  std::optional<SupportPool> pool;
  if (run.support_pool == nullptr) pool.emplace(run);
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

// Every vertex of the scaled problem, the share done shown on row 1, with
// the time left for the exact mode (the check leaves the search's criterion
// where that would stand).  With a ledger, the time left is of the work this
// run does.
BestVertex enumerate_scaled(const ProgramEnvironment& env, const RunState& run, const std::atomic<bool>* stop,
                            bool show_time_left, const EnumerationLedger* ledger = nullptr) {
  Screen& screen = *env.screen;
  TimeLeft time_left;
  const std::uint64_t before = ledger != nullptr ? ledger->start.tally.candidates : 0;
  const auto progress = [&](std::uint64_t done, std::uint64_t total) {
    update_vertex_share(screen, done, total,
                        show_time_left ? time_left.update(done - before, total - before)
                                       : std::numeric_limits<double>::quiet_NaN());
  };
  if (env.enumerate) return env.enumerate(vertex_problem(run), env.threads, progress, stop, ledger);
  return enumerate_vertices(vertex_problem(run), env.threads, progress, stop, {}, ledger);
}

// What the extras found beside the run's own state.
struct ExtraResults {
  std::uint64_t vertices = 0, candidates = 0;  // the exact mode's counts
  std::uint64_t evaluations = 0;               // the exact mode's objective evaluations
  VertexCheck check;
  ConvexityCheck convexity;
};

// The exact mode in place of EXPLORE: the best vertex becomes XOPT with its
// basis.  An empty polytope ends the run as the search would.  With a
// checkpoint, the enumeration resumes from it and keeps it.
void search_all_vertices(const ProgramEnvironment& env, RunState& run, ExtraResults& extras,
                         ExactCheckpoint* checkpoint) {
  const auto enumerate = [&](const std::atomic<bool>* stop) {
    std::optional<EnumerationLedger> ledger;
    if (checkpoint != nullptr) ledger = checkpoint->ledger();
    const BestVertex best = enumerate_scaled(env, run, stop, true, ledger ? &*ledger : nullptr);
    // The vertices valued before this run are not its evaluations.
    extras.evaluations += best.vertices - (ledger ? ledger->start.tally.vertices : 0);
    return best;
  };
  BestVertex best = enumerate(run.stop_requested);
  run.interrupted = best.candidates < candidate_count(run.M);
  if (run.interrupted && !best.found) {
    // Stopped before the first vertex: there is no answer to report yet, so
    // the enumeration runs through (a second interrupt still ends the program).
    best = enumerate(nullptr);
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
                            StopCause stop_cause, VertexCheck& check) {
  // An interrupt asked for the end; after the time limit the check still
  // runs, as it takes a small part of a second even at 20 variables.
  if (stop_cause == StopCause::kSignal) {
    check.verdict = CheckVerdict::kSkipped;
    return;
  }
  BestVertex best;
  {
    const ArmedStop armed(env.stop, false);
    best = enumerate_scaled(env, run, env.stop != nullptr ? &env.stop->requested() : nullptr, false);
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

// The screen's display, remembering the last message for the account of a
// problem that a check refuses.
class RememberingDisplay final : public SearchDisplay {
 public:
  explicit RememberingDisplay(Screen& screen) : screen_(screen) {}
  void message(std::string_view text) override {
    last_message_ = text;
    screen_.message(text);
  }
  void line(std::string_view text) override { screen_.line(text); }
  void level_bar(std::int16_t LEVEL) override { screen_.level_bar(LEVEL); }
  void support_failures(single SUPPORT_FAILURES) override { screen_.support_failures(SUPPORT_FAILURES); }
  void explored(single EXPLORED_PERCENT, single CRITERION) override {
    screen_.explored(EXPLORED_PERCENT, CRITERION);
  }
  const std::string& last_message() const { return last_message_; }

 private:
  ScreenDisplay screen_;
  std::string last_message_;
};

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

// The hint after the problem file of the fixed layout was not found.  (Its
// result file cannot miss its folder once the problem file was found there.)
constexpr std::string_view kFixedLayoutHint = " (run in a folder beside DATA/, or give the problem file as an argument)";

// One run from the open of the problem file to the account of how it ended.
class ProgramRun {
 public:
  explicit ProgramRun(ProgramEnvironment& env)
      : env_(env), screen_(*env.screen), display_(screen_), out_{screen_, result_} {
    run_.display = &display_;
    if (env.stop != nullptr) run_.stop_requested = &env.stop->requested();
    run_.support_threads = env.threads;
    summary_.version = std::string(kVersion);
    summary_.exact = exact();
    if (env.objective != nullptr) {
      run_.objective_link.user = env.objective->objective();
      summary_.objective_path = env.objective->path();
      summary_.objective_name = env.objective->name();
    }
  }

  int run() {
    int status = 0;
    std::optional<FatalStop> stop;
    try {
      solve();
    } catch (const ArithmeticFault& fault) {
      // A fault of the main program's own arithmetic; the objective and the
      // service routines name their own modules.
      stop = FatalStop{stop_reason(fault.kind), Module::kMain, false};
    } catch (const FatalStop& fatal) {
      stop = fatal;
    }
    if (stop) status = stopped(*stop);
    remember_checkpoint();
    if (problem_.line_feeds_only())
      note("the problem file '" + env_.problem_path +
           "' has line feeds but no carriage return: its lines must end with CR LF (convert it with unix2dos '" +
           env_.problem_path + "' or sed -i 's/$/\\r/' '" + env_.problem_path + "')");
    if (env_.write_stderr)
      for (const std::string& text : summary_.notes) env_.write_stderr("cutbox: " + text + "\n");
    if (env_.summary) account();
    if (env_.outcome_status && status == 0) status = exit_status_of(summary_.outcome);
    return status;
  }

 private:
  bool exact() const { return env_.mode == SearchMode::kExact; }

  void solve() {
    screen_.clear();
    const ClockReading started = env_.clock->now();
    run_.STARTED_TEXT = time_and_date(started);
    summary_.started_iso = iso_8601_text(started);
    open_files();
    read_and_echo(run_, problem_, out_, exact());
    // The whole echo reaches the disk before the search, however the run ends.
    result_.flush();
    remember_problem(run_, summary_);
    phase_ = Phase::kPreparing;
    check_problem(run_);
    if (env_.objective != nullptr) within_module(Module::kFunc, [&] { env_.objective->start(run_.N); });
    if (exact() && !env_.checkpoint_path.empty()) open_checkpoint();

    scale(run_);
    draw_frame(screen_);
    prepare_search(run_);
    phase_ = Phase::kSearching;
    const StopCause stop_cause = search();
    phase_ = Phase::kReporting;
    report(stop_cause);
    summary_.outcome = run_.interrupted ? RunOutcome::kInterrupted : RunOutcome::kSolved;
    summary_.interruption = stop_cause;
    summary_.has_result = true;
    summary_.XOPT = run_.XOPT;
    summary_.FUNC_VALUE = run_.FUNC_VALUE;
    summary_.OPT_BASIS = run_.OPT_BASIS;
  }

  // The checkpoint's part of the account.
  void remember_checkpoint() {
    if (!checkpoint_) return;
    summary_.checkpoint_path = env_.checkpoint_path;
    summary_.resumed = checkpoint_->resumed();
    summary_.candidates_before = checkpoint_->candidates_before();
    if (!checkpoint_->failure().empty()) note(checkpoint_->failure());
  }

  void open_files() {
    problem_.open(env_.problem_path);
    problem_opened_ = true;
    refusal_ = output_conflict(env_.problem_path, env_.result_path, "");
    if (refusal_.empty() && !result_.open(env_.result_path))
      refusal_ = "cutbox: the result file '" + env_.result_path + "' is in use by another run";
    if (!refusal_.empty()) fatal_stop(StopReason::kPathFileAccessError);
    result_opened_ = true;
  }

  // The checkpoint read and checked against the run (or its first one
  // written); a refusal ends the run as a refused result file does.
  void open_checkpoint() {
    std::string error;
    const CheckpointIdentity identity = run_identity(summary_.problem, env_.objective, error);
    if (!error.empty()) {
      refusal_ = "cutbox: cannot read the objective library '" + env_.objective->path() + "' for the checkpoint: " + error;
    } else {
      checkpoint_.emplace(env_.checkpoint_path, identity, run_.M);
      refusal_ = checkpoint_->open();
    }
    if (!refusal_.empty()) fatal_stop(StopReason::kPathFileAccessError);
  }

  // The search, or the enumeration in its place, with the stop request live;
  // what ended it early.
  StopCause search() {
    const ArmedStop armed(env_.stop, true);
    if (exact()) {
      search_all_vertices(env_, run_, extras_, checkpoint_ ? &*checkpoint_ : nullptr);
    } else if (env_.search) {
      env_.search(run_);
    } else {
      search_whole_box(run_);
    }
    if (!run_.interrupted) return StopCause::kNone;
    if (run_.depth_exhausted) return StopCause::kDepthLimit;
    return env_.stop != nullptr && env_.stop->time_limit_reached() ? StopCause::kTimeLimit : StopCause::kSignal;
  }

  void report(StopCause stop_cause) {
    repair(run_);
    const SingleVector answer = run_.XOPT;  // the repaired point, scaled
    unscale(run_);
    if (env_.verify && !exact()) check_against_vertices(env_, run_, answer, stop_cause, extras_.check);
    if (env_.check_objective || exact() || env_.verify) check_objective();
    screen_.flush();
    if (exact()) {
      write_point(run_, out_);
      write_vertex_statistics(extras_.vertices, extras_.candidates, out_);
      if (checkpoint_ && checkpoint_->resumed()) write_resumption(checkpoint_->candidates_before(), out_);
    } else {
      write_result(run_, out_);
    }
    write_interruption(stop_cause, out_);
    write_check(extras_.check, out_);
    write_convexity(extras_.convexity, out_);
    const ClockReading finished = env_.clock->now();
    run_.FINISHED_TEXT = time_and_date(finished);
    summary_.finished_iso = iso_8601_text(finished);
    write_times(run_, out_);
    env_.settle_screen();
    if (env_.bells) ring_bells(env_);
    result_.close();
  }

  // The convexity check on the problem as read.  The run has its answer by
  // now: an objective that fails at a sampled point leaves the check undone
  // and says so, rather than ending the run.
  void check_objective() {
    const ProblemAsRead& p = summary_.problem;
    const SampleProblem sample{p.M, p.XMIN, p.XMAX, p.K, p.A, run_.objective_link.user};
    try {
      extras_.convexity = check_convexity(sample, run_.FUNC_VALUE);
    } catch (const FatalStop& stop) {
      extras_.convexity = ConvexityCheck{};
      std::string module(module_name(stop.module).name);
      while (!module.empty() && module.back() == ' ') module.pop_back();
      note("the convexity check was left undone: " + std::string(stop_text(stop.reason).text) + " in module " + module +
           " at a sampled point");
    }
  }

  // A refused result file ends the run through env.refuse when it is set;
  // every other stop through the fatal stop.
  int stopped(const FatalStop& stop) {
    int status = 0;
    if (!refusal_.empty() && env_.refuse) {
      env_.settle_screen();
      problem_.close();
      status = env_.refuse(refusal_);
    } else {
      end_with_stop(env_, stop, problem_, result_);
    }
    if (stop.planned && phase_ == Phase::kSearching) {
      summary_.outcome = RunOutcome::kEmptyFeasibleSet;
      return status;
    }
    summary_.module = std::string(module_name(stop.module).name);
    if (stop.planned) {
      summary_.outcome = RunOutcome::kRejected;
      summary_.message = display_.last_message();
      return status;
    }
    summary_.message = std::string(stop_text(stop.reason).text);
    if (refusal_.empty()) note_file_fault(stop.reason);
    return status;
  }

  // Which file failed, and the system's reason.
  void note_file_fault(StopReason reason) {
    const bool not_found = reason == StopReason::kFileNotFound || reason == StopReason::kPathNotFound;
    if (!problem_.failure().empty()) {
      std::string text = (problem_opened_ ? "cannot read problem file '" : "cannot open problem file '") +
                         env_.problem_path + "': " + problem_.failure();
      if (not_found && env_.problem_path == kProblemPath) text += kFixedLayoutHint;
      note(text);
    } else if (!result_.failure().empty()) {
      note((result_opened_ ? "cannot write result file '" : "cannot open result file '") + env_.result_path +
           "': " + result_.failure());
    }
  }

  void note(std::string text) { summary_.notes.push_back(std::move(text)); }

  void account() {
    remember_result(run_, extras_, summary_);
    for (const std::string& note : screen_.notes())
      if (is_own_warning(note)) summary_.warnings.push_back(note);
    // A stopped run has no finishing time of its own: the account takes the
    // time it ends.
    if (summary_.FINISHED_TEXT.empty()) {
      const ClockReading ended = env_.clock->now();
      summary_.FINISHED_TEXT = time_and_date(ended);
      summary_.finished_iso = iso_8601_text(ended);
    }
    while (!summary_.module.empty() && summary_.module.back() == ' ') summary_.module.pop_back();
    env_.summary(summary_);
  }

  ProgramEnvironment& env_;
  RunState run_;
  Screen& screen_;
  RememberingDisplay display_;
  ResultFile result_;
  ProblemFile problem_;
  const ReportOutput out_;
  ExtraResults extras_;
  std::optional<ExactCheckpoint> checkpoint_;
  RunSummary summary_;
  Phase phase_ = Phase::kReading;
  std::string refusal_;  // why the result file may not be written
  bool problem_opened_ = false, result_opened_ = false;
};

}  // namespace

int exit_status_of(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kSolved: return kExitSolved;
    case RunOutcome::kInterrupted: return kExitInterrupted;
    case RunOutcome::kEmptyFeasibleSet: return kExitEmptySet;
    case RunOutcome::kRejected: return kExitRejected;
    case RunOutcome::kStopped: return kExitFatalStop;
  }
  return kExitFatalStop;
}

int run_program(ProgramEnvironment& env) { return ProgramRun(env).run(); }

}  // namespace cutbox
