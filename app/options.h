// The command line.  With no arguments the program runs on the fixed files;
// everything else is opt-in.
//
//   cutbox [OPTION]... [PROBLEM [RESULT]]
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/program_run.h"

namespace cutbox {

// The longest time limit taken, in seconds (a little over 31 years): anything
// longer is no limit, and the timer's arithmetic stays far from overflow.
inline constexpr double kLongestTimeLimit = 1e9;
// The most threads taken by --threads.
inline constexpr unsigned kMostThreads = 1024;

// The JSON file name that stands for standard output.
inline constexpr std::string_view kJsonToStandardOutput = "-";

struct ProgramOptions {
  std::string problem_path{kProblemPath};
  std::string result_path{kResultPath};
  std::string json_path;     // empty: no machine-readable result; "-": standard output
  bool files_named = false;  // a problem, result or JSON file named on the command line
  std::string objective_path;  // a plugin's shared library; empty: the built-in objective
  std::string checkpoint_path;  // --exact's checkpoint, resumed from when it is there; empty: none
  bool quiet = false;        // the plain transcript without bells, even on a terminal
  bool progress = false;     // plain progress lines on standard error, wherever it goes
  bool exact = false;        // every vertex instead of the search
  bool verify = false;       // after the search, the best vertex as a check
  bool check_objective = false;  // the convexity check (--exact and --verify run it anyway)
  unsigned threads = 0;      // threads of the enumeration and of the support steps; 0: one per core
  double time_limit = 0;     // seconds of search; 0: none
  bool exit_status = false;  // an exit status for each outcome
  bool show_help = false;
  bool show_version = false;
};

struct ParsedOptions {
  ProgramOptions options;
  // Empty when the arguments are good; otherwise the one-line message for
  // standard error (without the line end).
  std::string error;
};

// Parses the arguments after the program's name.  Options may come in any
// order before, between and after the file arguments; "--" ends the options.
// A value follows its option as the next argument or after "=".
ParsedOptions parse_options(const std::vector<std::string_view>& args);

// The result file of a problem file named without one: beside it, ".result"
// before its extension ("d/p.qpl" gives "d/p.result.qpl", "p" gives
// "p.result"), so two problem files of one folder never share one (unless
// one is named as the other's result).
std::string result_path_beside(const std::string& problem_path);

// The text of --help and of --version, each ending with a line end.
std::string usage_text();
std::string version_text();

}  // namespace cutbox
