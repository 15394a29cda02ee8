// The command line.  With no arguments the program runs on the fixed files;
// everything else is opt-in.
//
//   cutbox [OPTION]... [PROBLEM [RESULT]]
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/program/driver.h"

namespace cutbox {

// The longest time limit taken, in seconds (a little over 31 years): anything
// longer is no limit, and the timer's arithmetic stays far from overflow.
inline constexpr double kLongestTimeLimit = 1e9;
// The most threads taken by --threads.
inline constexpr unsigned kMostThreads = 1024;

struct ProgramOptions {
  std::string problem_path{kProblemPath};
  std::string result_path{kResultPath};
  std::string json_path;     // empty: no machine-readable result
  bool files_named = false;  // a problem, result or JSON file named on the command line
  bool quiet = false;        // the plain transcript without bells, even on a terminal
  bool exact = false;        // every vertex instead of the search
  bool verify = false;       // after the search, the best vertex as a check
  bool check_objective = false;  // the convexity check (--exact and --verify run it anyway)
  unsigned threads = 0;      // threads of the enumeration; 0: one per core
  double time_limit = 0;     // seconds of search; 0: none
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

// The text of --help and of --version, each ending with a line end.
std::string usage_text();
std::string version_text();

}  // namespace cutbox
