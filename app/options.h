// The command line.  With no arguments the program runs on the fixed files;
// everything else is opt-in.
//
//   cutbox [OPTION]... [PROBLEM [RESULT]]
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/program_run.h"
#include "driver/run_options.h"

namespace cutbox {

// The JSON file name that stands for standard output.
inline constexpr std::string_view kJsonToStandardOutput = "-";

// The run's own options (the mode, --verify, --check-objective, --threads,
// --time-limit, --checkpoint) are those of every front end; the rest are the command line's.
struct ProgramOptions : RunOptions {
  std::string problem_path{kProblemPath};
  std::string result_path{kResultPath};
  std::string json_path;       // empty: no machine-readable result; "-": standard output
  bool files_named = false;    // a problem, result or JSON file named on the command line
  std::string objective_path;  // a plugin's shared library; empty: the built-in objective
  bool quiet = false;          // the plain transcript without bells, even on a terminal
  bool progress = false;       // plain progress lines on standard error, wherever it goes
  bool exit_status = false;    // an exit status for each outcome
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

// The objective the program was built with, as --version and a transcript
// name it: "objective: convex_bowl (built in, plain form)", no line end.
std::string built_in_objective_line();

}  // namespace cutbox
