// The main program: one run from the problem file to the report, and the
// fatal stop that ends every run that cannot go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "driver/clock.h"
#include "driver/run_method.h"
#include "driver/run_options.h"
#include "driver/run_summary.h"
#include "driver/screen.h"
#include "func/objective_plugin.h"
#include "search/search_control.h"
#include "search/search_state.h"
#include "search/vertex_enumeration.h"

namespace cutbox {

// The version of the program, from the build.
inline constexpr std::string_view kVersion = CUTBOX_VERSION;

// The fixed paths, relative to the working directory.
inline constexpr std::string_view kProblemPath = "../DATA/SYSIN.QPL";
inline constexpr std::string_view kResultPath = "../DATA/RESULT.QPL";

// What a run needs from its surroundings; tests provide their own.
struct RunPorts {
  Clock* clock = nullptr;
  Screen* screen = nullptr;
  // The operating system's standard output: the bells and the stop text.
  std::function<void(std::string_view)> write_stdout;
  // Shows the screen as it is, before anything is written to standard output.
  std::function<void()> settle_screen;
  // The key wait after a stop (its pause included), when both standard input
  // and output are the console.
  std::function<void()> wait_for_key;
  // Standard error, for the notes that name a file and its fault, one whole
  // line at a time; unset: the notes are only in the summary.
  std::function<void(std::string_view)> write_stderr;
  bool bells = true;           // the ten bells at the end (a drawn screen only)
  SearchStop* stop = nullptr;  // null: the search always runs to its end
  // When the result file may not be written (it is the problem file, or
  // another run holds it): unset, the fatal stop "Path/File access error";
  // set, it is given the one-line reason and the run ends with the status it
  // returns.  Either way the file is left as it was.
  std::function<int(const std::string&)> refuse;
  // The enumeration of the exact mode and of the check, in place of
  // enumerate_vertices on this process (a job of several processes puts its
  // own here).  Unset: enumerate_vertices.
  VertexEnumerator enumerate;
  // The objective of --objective in place of the linked one, in every mode;
  // started once the problem is read and checked.  Null: the linked objective.
  ObjectivePlugin* objective = nullptr;
  // Called once at the very end of every run, after a stop too.
  std::function<void(const RunSummary&)> summary;
  // Handed, when the run begins, the account of a run that exit() from
  // outside the program ends (it writes the note and calls `summary`), for
  // the caller's exit handler; handed an empty function before the run's
  // own account.
  std::function<void(std::function<void()>)> watch_exit;
  // Seconds of a steady clock: with it, a search that runs long says once
  // (on standard error) when the exact mode is within reach; unset, never.
  std::function<double()> elapsed;
  // The screen is drawn on a terminal: the hint is shown beside it (row 25
  // where the terminal has one) at once, and on standard error at the end,
  // when it no longer crosses the drawing; and the view is told the exact
  // mode's time once a second (ScreenView::on_exact_estimate).
  bool hint_on_screen = false;
  // The search; the driver's call of EXPLORE unless a test puts a double in its place.
  std::function<void(RunState&, SearchControl&)> search;
};

// One run of the program: its files, its ports and its options.
struct ProgramEnvironment {
  std::string problem_path{kProblemPath};  // kStandardInputName: standard input
  std::string result_path{kResultPath};
  RunPorts ports;
  RunOptions options;  // the defaults are the plain run; time_limit is the stop's
  // The exit status tells the outcomes apart (driver/run_outcome.h); otherwise 0.
  bool outcome_status = false;
  // How the notes name RunOptions::lf_lines to this front end's user.
  std::string_view lf_lines_name = "--lf-lines";
};

// The text the fatal stop writes to standard output (without the key wait).
std::string stop_text(const FatalStop& stop);
// Its one line, without the line ends around it
// ("Overflow in module FUNC     at address 0002:0006").
std::string stop_line(const FatalStop& stop);

// Runs the program once; the exit status is 0 after a normal end and after a
// stop (with env.outcome_status, the outcome's exit status), env.ports.refuse's
// after a refusal.
int run_program(ProgramEnvironment& env);

}  // namespace cutbox
