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
#include "driver/run_summary.h"
#include "driver/screen.h"
#include "func/objective_plugin.h"
#include "search/search_state.h"
#include "search/vertex_enumeration.h"

namespace cutbox {

// The version of the program, from the build.
inline constexpr std::string_view kVersion = CUTBOX_VERSION;

// The fixed paths, relative to the working directory.
inline constexpr std::string_view kProblemPath = "../DATA/SYSIN.QPL";
inline constexpr std::string_view kResultPath = "../DATA/RESULT.QPL";

// How the best point is found: the search, or every vertex of the scaled
// problem (the global maximum when the objective is convex).
enum class SearchMode : std::uint8_t { kExplore, kExact };

// A request from outside to end the search at its next safe point: an
// interrupt or a time limit.  It is live between arm() and disarm() only.
class SearchStop {
 public:
  virtual ~SearchStop() = default;
  // The search (with_time_limit) or the check after it begins; clears the request.
  virtual void arm(bool with_time_limit) = 0;
  virtual void disarm() = 0;
  virtual const std::atomic<bool>& requested() const = 0;
  // The request came from the time limit rather than an interrupt.
  virtual bool time_limit_reached() const = 0;
};

// What a run needs from its surroundings; tests provide their own.
struct ProgramEnvironment {
  std::string problem_path{kProblemPath};
  std::string result_path{kResultPath};
  Clock* clock = nullptr;
  Screen* screen = nullptr;
  // The operating system's standard output: the bells and the stop text.
  std::function<void(std::string_view)> write_stdout;
  // Shows the screen as it is, before anything is written to standard output.
  std::function<void()> settle_screen;
  // The key wait after a stop (its pause included), when both standard input
  // and output are the console.
  std::function<void()> wait_for_key;
  // The search; the driver's call of EXPLORE unless a test puts a double in its place.
  std::function<void(RunState&)> search;

  // The command line's extras; the defaults are the plain run.
  SearchMode mode = SearchMode::kExplore;
  bool verify = false;       // after the search, the best vertex as a check
  bool check_objective = false;  // the convexity check after the search; the exact mode and verify run it anyway
  unsigned threads = 0;      // threads of the enumeration and of the support steps; 0: one per core
  bool bells = true;         // the ten bells at the end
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
  // Standard error, for the notes that name a file and its fault, one whole
  // line at a time; unset: the notes are only in the summary.
  std::function<void(std::string_view)> write_stderr;
  // The exact mode's checkpoint (--checkpoint), resumed from when it is
  // there; empty: none.
  std::string checkpoint_path;
  // The exit status tells the outcomes apart (the kExit values below); otherwise 0.
  bool outcome_status = false;
};

// The exit statuses with --exit-status.  2 stays the status of an error of
// the arguments; none reaches the shell's own 126 and above.
inline constexpr int kExitSolved = 0;
inline constexpr int kExitFatalStop = 1;      // a file, a read or an arithmetic fault
inline constexpr int kExitArguments = 2;      // an error of the arguments, a refused file
inline constexpr int kExitInterrupted = 3;    // an interrupt or the time limit ended the search
inline constexpr int kExitEmptySet = 4;       // PERMITABLE SET IS EMPTY
inline constexpr int kExitRejected = 5;       // a check of the problem refused it

int exit_status_of(RunOutcome outcome);

// The text the fatal stop writes to standard output (without the key wait).
std::string stop_text(const FatalStop& stop);

// Runs the program once; the exit status is 0 after a normal end and after a
// stop (with env.outcome_status, exit_status_of the outcome), env.refuse's
// after a refusal.
int run_program(ProgramEnvironment& env);

// The driver's call of the search over the whole scaled box, with the
// support steps' threads (a SupportPool of its own unless one is attached).
void search_whole_box(RunState& run);

}  // namespace cutbox
