#include "driver/program/driver.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "driver/problem_checks.h"
#include "driver/problem_file.h"
#include "driver/progress_screen.h"
#include "driver/report.h"
#include "driver/result_file.h"
#include "search/explore.h"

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

// y = K x: a negative coefficient exchanges the bounds, so XMIN <= XMAX holds
// in scaled coordinates too.
void scale(RunState& run) {
  for (run.I = 1; run.I <= run.N; ++run.I) {
    const int I = run.I;
    if (run.K(I) >= 0) {
      run.XMIN(I) = to_single(X(run.XMIN(I)) * X(run.K(I)));
      run.XMAX(I) = to_single(X(run.XMAX(I)) * X(run.K(I)));
    } else {
      run.TEMP = run.XMIN(I);
      run.XMIN(I) = to_single(X(run.XMAX(I)) * X(run.K(I)));
      run.XMAX(I) = to_single(X(run.K(I)) * X(run.TEMP));
    }
  }
}

void prepare_search(RunState& run) {
  for (run.I = 1; run.I <= run.M; ++run.I) {
    const int I = run.I;
    // (XMAX - XMIN) * DELTA1 / 3 in that order, rounded once at the end.
    run.STEP(I) = to_single((X(run.XMAX(I)) - X(run.XMIN(I))) * X(run.DELTA1) / 3);
  }
  run.LEVEL = -1;
  run.DEPTH = -1;
  run.RECURSIONS = -1;
  run.SUPPORT_FAILURES = 0;
  run.CRITERION = kNoCriterion;
  run.EXPLORED = 0;
  // The volume feeds the progress display only; it may pass the single range.
  run.VOLUME = 1;
  for (run.I = 1; run.I <= run.N; ++run.I)
    run.VOLUME = to_wide_single((X(run.XMAX(run.I)) - X(run.XMIN(run.I))) * run.VOLUME);
}

// The basis coordinate closes the balance exactly, as far as a single allows;
// then the point goes back to the problem's own coordinates.
void repair_and_unscale(RunState& run) {
  run.BALANCE_SUM = run.A;
  for (run.J = 1; run.J <= run.M; ++run.J)
    if (run.J != run.OPT_BASIS) run.BALANCE_SUM = to_double(X(run.BALANCE_SUM) - X(run.XOPT(run.J)));
  run.XOPT(run.OPT_BASIS) = to_single(X(run.BALANCE_SUM));
  run.FUNC_VALUE = run.FUNC_AT(run.XOPT);
  for (run.I = 1; run.I <= run.N; ++run.I)
    run.XOPT(run.I) = to_single(quotient(X(run.XOPT(run.I)), X(run.K(run.I))));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    env.wait_for_key();
    env.write_stdout("\n");
  }
}

int run_program(ProgramEnvironment& env) {
  RunState run;
  run.screen = env.screen;
  Screen& screen = *env.screen;
  ResultFile result;
  ProblemFile problem;
  const ReportOutput out{screen, result};
  try {
    screen.clear();
    run.STARTED_TEXT = time_and_date(*env.clock);
    problem.open(env.problem_path);
    result.open(env.result_path);
    read_and_echo(run, problem, out);
    check_problem(run);

    scale(run);
    draw_frame(screen);
    prepare_search(run);
    if (env.search) {
      env.search(run);
    } else {
      search_whole_box(run);
    }

    repair_and_unscale(run);
    screen.flush();
    write_result(run, out);
    run.FINISHED_TEXT = time_and_date(*env.clock);
    write_times(run, out);
    env.settle_screen();
    ring_bells(env);
    result.close();
  } catch (const ArithmeticFault& fault) {
    // A fault of the main program's own arithmetic; the objective and the
    // service routines name their own modules.
    end_with_stop(env, FatalStop{stop_reason(fault.kind), Module::kMain, false}, problem, result);
  } catch (const FatalStop& stop) {
    end_with_stop(env, stop, problem, result);
  }
  return 0;
}

}  // namespace cutbox
