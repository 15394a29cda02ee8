#include "driver/program_run.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/notes.h"
#include "driver/problem_checks.h"
#include "driver/exact_checkpoint.h"
#include "driver/problem_file.h"
#include "driver/reading_notes.h"
#include "driver/progress_screen.h"
#include "driver/report.h"
#include "driver/exact_hint.h"
#include "driver/output_guard.h"
#include "driver/report_extras.h"
#include "driver/result_file.h"
#include "driver/run_method.h"
#include "func/objective_terms.h"
#include "driver/scaling.h"
#include "driver/text_output.h"
#include "search/time_left.h"
#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

// The count is read into a single, 0.1 added, and rounded: 2.9999 gives 3.
// The search takes 20 variables at most, the exact mode 40, or with terms
// 32766.
void read_count(RunState& run, ProblemFile& problem, bool exact, CountLimit exact_limit) {
  run.COMMENT_TEXT = problem.read_text();
  run.TEMP = problem.read_lone_number();
  run.N = run.M = round_count(run.TEMP);
  check_count(run, exact, exact_limit, run.M);
  run.room_for_variables(run.M);
  run.COMMENT_TEXT = problem.read_text();
}

void read_and_echo(RunState& run, ProblemFile& problem, ReportOutput out, bool exact, CountLimit exact_limit) {
  read_count(run, problem, exact, exact_limit);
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
  for (int i = 0; i < 10; ++i) env.ports.write_stdout("\a");
}

}  // namespace

std::string stop_line(const FatalStop& stop) {
  const std::string text = stop_text(stop);
  const auto first = text.find_first_not_of('\n');
  const auto last = text.find_last_not_of('\n');
  return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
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
// The stop last written is the one the account names.
FatalStop end_with_stop(ProgramEnvironment& env, const FatalStop& stop, ProblemFile& problem, ResultFile& result) {
  FatalStop last = stop;
  env.ports.settle_screen();
  env.ports.write_stdout(stop_text(stop));
  problem.close();
  try {
    result.close();
  } catch (const FatalStop& late) {
    // The buffered lines could not be written either: say so, then end.
    env.ports.write_stdout(stop_text(late));
    last = late;
  }
  if (env.ports.wait_for_key) {
    env.ports.write_stdout("\nHit any key to return to system");
    env.ports.wait_for_key();
    env.ports.write_stdout("\n");
  }
  return last;
}

namespace {

// Every vertex of the scaled problem for the check of --verify, the share
// done shown on row 1 (without the time left: the search's criterion stands
// where that would).
BestVertex enumerate_for_check(const ProgramEnvironment& env, const RunState& run, const std::atomic<bool>* stop) {
  Screen& screen = *env.ports.screen;
  const auto progress = [&screen](std::uint64_t done, std::uint64_t total) {
    update_vertex_share(screen, done, total);
  };
  return enumerate_vertices(vertex_problem(run), env.options.threads, progress, stop);
}

// A number as the report writes it, without the blanks around it.
std::string trimmed_number(single value) {
  std::string text = number_text(value);
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// What the extras found beside the run's own state.
struct ExtraResults {
  std::uint64_t vertices = 0, candidates = 0;  // the exact mode's counts
  std::uint64_t evaluations = 0;               // the exact mode's objective evaluations
  VertexCheck check;
  ConvexityCheck convexity;
  BoundedSearchFigures bounded;
};

// The terms of the run's objective, when it declares them: the plugin's, or
// the linked objective's.
ObjectiveTerms run_terms(const ProgramEnvironment& env, const RunState& run) {
  if (env.ports.objective != nullptr) return env.ports.objective->terms();
  if (run.objective_link.user.function == nullptr) return linked_objective_terms();
  return {};
}

// The best vertex against the search's answer, at the repaired point
// (answer, scaled) and its FUNC_VALUE.
void check_against_vertices(ProgramEnvironment& env, const RunState& run, const RunVector<single>& answer,
                            StopCause stop_cause, VertexCheck& check) {
  // An interrupt asked for the end; after the time limit the check still
  // runs, as it takes a small part of a second even at 20 variables.
  if (stop_cause == StopCause::kSignal) {
    check.verdict = CheckVerdict::kSkipped;
    return;
  }
  BestVertex best;
  {
    const ArmedStop armed(env.ports.stop, false);
    best = enumerate_for_check(env, run, env.ports.stop != nullptr ? &env.ports.stop->requested() : nullptr);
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
    // In the problem's own coordinates, unscaled as the answer is.
    check.M = run.M;
    for (int i = 1; i <= run.M; ++i) check.best_vertex(i) = to_single(quotient(wide(best.point(i)), wide(run.K(i))));
  } else if (best.value < run.FUNC_VALUE) {
    check.verdict = CheckVerdict::kAnswerBetter;
    check.DIFFERENCE = to_single(wide(run.FUNC_VALUE) - wide(best.value));
  } else {
    bool same = true;
    for (int i = 1; i <= run.M; ++i) same = same && answer(i) == best.point(i);
    check.verdict = same ? CheckVerdict::kAnswerIsBestVertex : CheckVerdict::kAnswerAsGood;
  }
}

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
  summary.bounded = extras.bounded;
  summary.convexity = extras.convexity;
  summary.STARTED_TEXT = run.STARTED_TEXT;
  summary.FINISHED_TEXT = run.FINISHED_TEXT;
}

// One run from the open of the problem file to the account of how it ended.
class ProgramRun {
 public:
  explicit ProgramRun(ProgramEnvironment& env)
      : env_(env), screen_(*env.ports.screen), display_(screen_), out_{screen_, result_} {
    run_.display = &display_;
    summary_.version = std::string(kVersion);
    summary_.exact = exact();
    if (env.ports.objective != nullptr) {
      run_.objective_link.user = env.ports.objective->objective();
      summary_.objective_path = env.ports.objective->path();
      summary_.objective_name = env.ports.objective->name();
    }
  }

  int run() {
    if (env_.ports.watch_exit) env_.ports.watch_exit([this] { account_of_exit(); });
    int status = 0;
    std::optional<FatalStop> stop;
    try {
      solve();
    } catch (const ArithmeticFault& fault) {
      // A fault of the main program's own arithmetic; the objective and the
      // service routines name their own modules.
      stop = module_stop(fault, Module::kMain);
    } catch (const FatalStop& fatal) {
      stop = fatal;
    }
    if (stop) status = stopped(*stop);
    if (env_.ports.watch_exit) env_.ports.watch_exit({});
    remember_checkpoint();
    for (std::string& text : reading_notes(problem_, env_.problem_path, env_.lf_lines_name)) note(std::move(text));
    write_notes();
    if (env_.ports.summary) account();
    if (env_.outcome_status && status == 0) status = outcome_row(summary_.outcome).exit_status;
    return status;
  }

 private:
  bool exact() const { return env_.options.mode == SearchMode::kExact; }
  CountLimit exact_limit() const {
    return exact_count_limit(run_terms(env_, run_).given(), env_.options.plain_enumeration);
  }

  void solve() {
    screen_.clear();
    const ClockReading started = env_.ports.clock->now();
    run_.STARTED_TEXT = time_and_date(started);
    summary_.started_iso = iso_8601_text(started);
    open_files();
    read_and_echo(run_, problem_, out_, exact(), exact_limit());
    // The whole echo reaches the disk before the search, however the run ends.
    result_.flush();
    remember_problem(run_, summary_);
    check_problem(run_);
    if (env_.ports.objective != nullptr) within_module(Module::kFunc, [&] { env_.ports.objective->start(run_.N); });
    if (exact() && !env_.options.checkpoint_path.empty()) {
      // Only the plain enumeration keeps a checkpoint.
      if (run_.M <= kMaxExactVariables)
        open_checkpoint();
      else
        note(note_text(Note::kCheckpointNotKept, {env_.options.checkpoint_path, std::to_string(kMaxExactVariables)}));
    }

    if (env_.ports.elapsed && !exact()) {
      std::function<void(double)> estimate;
      if (env_.ports.hint_on_screen)
        estimate = [this](double seconds) {
          if (ScreenView* view = screen_.view()) view->on_exact_estimate(seconds);
        };
      hinting_.emplace(
          display_, run_, env_.ports.elapsed,
          [this](double searched, double seconds) { hint_exact(searched, seconds); }, std::move(estimate));
      run_.display = &*hinting_;
    }
    const MethodResult method = run_method(run_, method_plan());
    resumed_ = checkpoint_ && checkpoint_->resumed() && method.ledger_used;
    run_.display = &display_;
    extras_.vertices = method.vertices;
    extras_.candidates = method.candidates;
    extras_.evaluations = method.vertices - method.vertices_before + method.other_evaluations;
    extras_.bounded = method.bounded;
    report(method);
    summary_.outcome = method.interrupted() ? RunOutcome::kInterrupted : RunOutcome::kSolved;
    summary_.interruption = method.stop_cause;
    summary_.has_result = method.has_answer;
    summary_.XOPT = run_.XOPT;
    summary_.FUNC_VALUE = run_.FUNC_VALUE;
    summary_.OPT_BASIS = run_.OPT_BASIS;
  }

  // The method on the program's screen: the frame, and in the exact mode the
  // share of the candidates done as its bar and with the time left.
  MethodPlan method_plan() {
    MethodPlan plan;
    plan.mode = env_.options.mode;
    plan.threads = env_.options.threads;
    plan.stop = env_.ports.stop;
    plan.search = env_.ports.search;
    plan.draw_frame = [this] { exact() ? draw_exact_frame(screen_) : draw_frame(screen_); };
    // With a checkpoint, the time left is of the work this run does.
    if (checkpoint_) ledger_ = checkpoint_->ledger();
    const std::uint64_t before = ledger_ ? ledger_->start.tally.candidates : 0;
    plan.vertex_share = [this, before, time_left = TimeLeft()](std::uint64_t done, std::uint64_t total) mutable {
      update_vertex_bar(screen_, done, total);
      update_vertex_share(screen_, done, total, time_left.update(done - before, total - before));
    };
    plan.ledger = ledger_ ? &*ledger_ : nullptr;
    plan.enumerate = env_.ports.enumerate;
    plan.terms = run_terms(env_, run_);
    plan.plain_enumeration = env_.options.plain_enumeration;
    plan.refused = [this](const std::string& why) { note(why); };
    plan.bounded_progress = [this](const SeparableProgress& at) {
      if (at.found)
        update_bounded_gap(screen_, at.value, single_above(std::max(ext{0}, at.bound - wide(at.value))), at.nodes);
    };
    return plan;
  }

  void open_files() {
    const LineEnds ends = env_.options.lf_lines ? LineEnds::kLf : LineEnds::kCrLf;
    if (env_.problem_path == kStandardInputName)
      problem_.open_standard_input(ends);
    else
      problem_.open(env_.problem_path, ends);
    problem_opened_ = true;
    refusal_ = output_conflict(env_.problem_path, env_.result_path, "");
    if (refusal_.empty() && !result_.open(env_.result_path))
      refusal_ = note_line(note_text(Note::kResultInUse, {env_.result_path}));
    if (!refusal_.empty()) fatal_stop(StopReason::kPathFileAccessError);
    result_opened_ = true;
  }

  // The report of the answer (or that there is none), the extras' lines and
  // the times; the bells; the result file closed.
  void report(const MethodResult& method) {
    if (env_.options.verify && !exact())
      check_against_vertices(env_, run_, method.answer, method.stop_cause, extras_.check);
    if (method.has_answer && (env_.options.check_objective || exact() || env_.options.verify))
      check_objective(method.stop_cause);
    screen_.flush();
    if (exact()) {
      if (method.has_answer) {
        write_point(run_, out_);
      } else {
        write_no_vertex(out_);
      }
      write_vertex_statistics(extras_.vertices, extras_.candidates, run_.M, out_);
      write_bounded_search(extras_.bounded, out_);
      if (resumed_) write_resumption(checkpoint_->candidates_before(), out_);
    } else {
      write_result(run_, out_);
    }
    write_interruption(method.stop_cause, exact(), out_);
    write_check(extras_.check, out_);
    write_convexity(extras_.convexity, out_);
    tell_accuracy(method);
    const ClockReading finished = env_.ports.clock->now();
    run_.FINISHED_TEXT = time_and_date(finished);
    summary_.finished_iso = iso_8601_text(finished);
    write_times(run_, out_);
    env_.ports.settle_screen();
    if (env_.ports.bells) ring_bells(env_);
    result_.close();
  }

  // An answer that may be off beyond rounding: our own lines in the report
  // of the runs that check their answer (the plain report stays as the
  // method writes it, --check-objective's too), otherwise a note with the
  // advice to check it.
  void tell_accuracy(const MethodResult& method) {
    if (!method.has_answer) return;
    const AnswerAccuracy& a = method.accuracy;
    summary_.accuracy = a;
    if (env_.options.verify || exact()) {
      write_accuracy(a, out_);
      return;
    }
    if (a.off_balance) note(note_text(Note::kOffBalance, {trimmed_number(a.balance_residual)}));
    if (a.out_of_bounds())
      note(note_text(Note::kOutsideBound, {trimmed_number(a.bound_excess), trimmed_number(a.violated_bound),
                                           std::to_string(a.bound_variable)}));
  }

  // The convexity check on the problem as read.  The run has its answer by
  // now: an objective that fails at a sampled point leaves the check undone
  // and says so, rather than ending the run.  A standing request abandons it
  // at once, but for a time limit that fell after the method had run to its
  // end (before the stop was disarmed): that one is no request to stop a run
  // that is done, so the stop is armed anew without the limit, and only a
  // signal during the check abandons it.
  void check_objective(StopCause method_stop) {
    const ProblemAsRead& p = summary_.problem;
    const SampleProblem sample{p.M, p.XMIN, p.XMAX, p.K, p.A, run_.objective_link.user};
    try {
      std::optional<ArmedStop> armed;
      SearchStop* stop = env_.ports.stop;
      if (method_stop == StopCause::kNone && stop != nullptr && stop->time_limit_reached()) armed.emplace(stop, false);
      extras_.convexity = check_convexity(sample, run_.FUNC_VALUE, run_.stop_requested, env_.options.threads);
    } catch (const FatalStop& stop) {
      extras_.convexity = ConvexityCheck{};
      std::string module(module_name(stop.module).name);
      while (!module.empty() && module.back() == ' ') module.pop_back();
      note(note_text(Note::kConvexityCheckUndone, {stop_text(stop.reason).text, module}));
      note_cause(stop);
    }
  }

  // The checkpoint read and checked against the run (or its first one
  // written); a refusal ends the run as a refused result file does.
  void open_checkpoint() {
    std::string error;
    const CheckpointIdentity identity = run_identity(summary_.problem, env_.ports.objective, error);
    if (!error.empty()) {
      refusal_ = note_line(note_text(Note::kCannotDigestObjective, {env_.ports.objective->path(), error}));
    } else {
      checkpoint_.emplace(env_.options.checkpoint_path, identity, run_.M);
      refusal_ = checkpoint_->open();
    }
    if (!refusal_.empty()) fatal_stop(StopReason::kPathFileAccessError);
  }

  // The checkpoint's part of the account.
  void remember_checkpoint() {
    if (!checkpoint_) return;
    summary_.checkpoint_path = env_.options.checkpoint_path;
    summary_.resumed = resumed_;
    summary_.candidates_before = resumed_ ? checkpoint_->candidates_before() : 0;
    if (!checkpoint_->failure().empty()) note(checkpoint_->failure());
  }

  // A refused result file ends the run through env.ports.refuse when it is set;
  // every other stop through the fatal stop.
  int stopped(const FatalStop& stop) {
    int status = 0;
    if (!refusal_.empty() && env_.ports.refuse) {
      env_.ports.settle_screen();
      problem_.close();
      status = env_.ports.refuse(refusal_);
    } else {
      summary_.stop_line = stop_line(end_with_stop(env_, stop, problem_, result_));
    }
    if (stop.cause == PlannedCause::kEmptySet) {
      summary_.outcome = RunOutcome::kEmptyFeasibleSet;
      summary_.message = stop.message;
      return status;
    }
    summary_.module = std::string(module_name(stop.module).name);
    if (stop.planned) {
      summary_.outcome = RunOutcome::kRejected;
      summary_.message = stop.message;
      return status;
    }
    summary_.message = std::string(stop_text(stop.reason).text);
    if (refusal_.empty()) note_file_fault(stop.reason);
    note_cause(stop);
    return status;
  }

  // What ended an objective's call, when the stop knows: its exception, or
  // the call and the point of a fault that names them.
  void note_cause(const FatalStop& stop) {
    if (!stop.detail.empty()) note(thrown_text(stop));
    if (!stop.origin.empty()) note(stop.origin);
  }

  // The exception that ended an objective library's call, on one line.
  std::string thrown_text(const FatalStop& stop) const {
    std::string text = stop.detail;
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    const std::string library = env_.ports.objective != nullptr ? env_.ports.objective->path() : "";
    return note_text(Note::kObjectiveThrew, {library, text});
  }

  // Which file failed, and the system's reason.
  void note_file_fault(StopReason reason) {
    const bool not_found = reason == StopReason::kFileNotFound || reason == StopReason::kPathNotFound;
    if (!problem_.failure().empty()) {
      std::string text = note_text(problem_opened_ ? Note::kCannotReadProblem : Note::kCannotOpenProblem,
                                   {env_.problem_path, problem_.failure()});
      if (not_found && env_.problem_path == kProblemPath) text += note_text(Note::kFixedLayoutHint);
      note(text);
    } else if (!result_.failure().empty()) {
      note(note_text(result_opened_ ? Note::kCannotWriteResult : Note::kCannotOpenResult,
                     {env_.result_path, result_.failure()}));
    }
  }

  void note(std::string text) { summary_.notes.push_back(std::move(text)); }

  // The account when exit() ends the process during the run, perhaps on a
  // thread of the search while the search goes on: the problem as read, and
  // nothing that the search is still changing.
  void account_of_exit() const {
    RunSummary summary = summary_;
    summary.outcome = RunOutcome::kExited;
    summary.has_result = false;
    summary.STARTED_TEXT = run_.STARTED_TEXT;
    summary.notes.push_back(env_.ports.objective != nullptr
                                ? note_text(Note::kObjectiveCalledExit, {env_.ports.objective->path()})
                                : note_text(Note::kExitCalled));
    if (env_.ports.write_stderr) env_.ports.write_stderr(note_line(summary.notes.back()) + "\n");
    const ClockReading ended = env_.ports.clock->now();
    summary.FINISHED_TEXT = time_and_date(ended);
    summary.finished_iso = iso_8601_text(ended);
    if (env_.ports.summary) env_.ports.summary(summary);
  }

  // The notes not yet written, on standard error.
  void write_notes() {
    if (!env_.ports.write_stderr) return;
    for (; notes_written_ < summary_.notes.size(); ++notes_written_)
      env_.ports.write_stderr(note_line(summary_.notes[notes_written_]) + "\n");
  }

  // The exact mode is within reach of a long search: beside a drawn screen
  // now, on standard error at once when nothing is drawn there.
  void hint_exact(double searched, double seconds) {
    std::string duration = duration_text(seconds);
    if (env_.ports.hint_on_screen) screen_.note(std::string(kExactHintScreen) + " " + duration);
    for (char& c : duration) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    note(note_text(Note::kExactHint, {std::to_string(std::lround(searched)), duration}));
    if (!env_.ports.hint_on_screen) write_notes();
  }

  void account() {
    remember_result(run_, extras_, summary_);
    for (const std::string& note : screen_.notes())
      if (is_own_warning(note)) summary_.warnings.push_back(note);
    // A stopped run has no finishing time of its own: the account takes the
    // time it ends.
    if (summary_.FINISHED_TEXT.empty()) {
      const ClockReading ended = env_.ports.clock->now();
      summary_.FINISHED_TEXT = time_and_date(ended);
      summary_.finished_iso = iso_8601_text(ended);
    }
    while (!summary_.module.empty() && summary_.module.back() == ' ') summary_.module.pop_back();
    env_.ports.summary(summary_);
  }

  ProgramEnvironment& env_;
  RunState run_;
  Screen& screen_;
  ScreenDisplay display_;
  ResultFile result_;
  ProblemFile problem_;
  const ReportOutput out_;
  ExtraResults extras_;
  std::optional<ExactCheckpoint> checkpoint_;
  std::optional<EnumerationLedger> ledger_;  // the checkpoint's, for the method
  bool resumed_ = false;                     // the enumeration resumed from the checkpoint's work
  RunSummary summary_;
  std::optional<HintingDisplay> hinting_;  // the search's display with the hint of the exact mode
  std::size_t notes_written_ = 0;          // of summary_.notes, on standard error
  std::string refusal_;                    // why the result file may not be written
  bool problem_opened_ = false, result_opened_ = false;
};

}  // namespace

int run_program(ProgramEnvironment& env) { return ProgramRun(env).run(); }

}  // namespace cutbox
