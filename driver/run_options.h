// The options of a run, whichever front end takes them (the command line,
// the library's solve_file, the Python package through it), and their limits.
#pragma once

#include <string>

#include "driver/run_method.h"

namespace cutbox {

// The longest time limit taken, in seconds (a little over 31 years): anything
// longer is no limit, and the timer's arithmetic stays far from overflow.
inline constexpr double kLongestTimeLimit = 1e9;
// The most threads the command line takes.
inline constexpr unsigned kMostThreads = 1024;

struct RunOptions {
  SearchMode mode = SearchMode::kExplore;  // the search, or every vertex
  // The exact mode evaluates every vertex even when the objective declares
  // its terms (otherwise it proves the best vertex with the bounded search).
  bool plain_enumeration = false;
  bool verify = false;           // after the search, the best vertex as a check
  bool check_objective = false;  // the convexity check after the search; the exact mode and verify run it anyway
  unsigned threads = 0;          // threads of the enumeration and of the support steps; 0: one per core
  double time_limit = 0;         // seconds of search, above 0 and at most kLongestTimeLimit; 0: none
  // The exact mode's checkpoint, resumed from when it is there; empty: none.
  std::string checkpoint_path;
  // The problem file's lone line feeds end lines too (the option --lf-lines).
  bool lf_lines = false;
};

}  // namespace cutbox
