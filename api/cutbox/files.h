// cutbox/files.h: the program's problem and result files, for a library user
// who keeps problems in the program's file format.
//
// read_problem_file() reads a problem file as the program reads it (every
// number rounded to single, the count and the line numbers rounded as the
// program rounds them), so solve() on what it returns gives the program's
// answer.  solve_file() is the program's whole run on two paths: the problem
// file read, the report written to the result file byte for byte as the
// program writes it, and its text (what `cutbox -q` prints) handed back.
#pragma once

#include <stdexcept>
#include <string>

#include "cutbox/solver.h"

namespace cutbox {

// A problem file that cannot be read.  what() is the program's own text: the
// fatal stop's reason ("File not found", "Input past end of file",
// "Overflow") or the count's message ("NUMBER OF VARIABLES M = 25 IS NOT 1 TO 20").
class ProblemFileError : public std::runtime_error {
 public:
  ProblemFileError(const std::string& message, bool file_fault)
      : std::runtime_error(message), file_fault_(file_fault) {}
  // The file could not be opened or read, as opposed to a fault of its contents.
  bool file_fault() const { return file_fault_; }

 private:
  bool file_fault_;
};

// The problem of a problem file, its objective empty (the linked one).  The
// problem is not checked beyond its count (1 to 32766, the most of the exact
// mode with terms): solve() and solve_exact() check the rest, the count by
// their mode.
Problem read_problem_file(const std::string& path);

struct FileRunOptions {
  bool exact = false;     // every vertex instead of the search (the option --exact)
  unsigned threads = 0;   // threads of the exact mode and of the search, as --threads; 0: one per core
  double time_limit = 0;  // seconds of search, as the option --time-limit; 0 for none
  // Set it to end the search at its next safe point, as an interrupt ends
  // the program's (the report then says so); it is looked at every 10 ms.
  const std::atomic<bool>* stop = nullptr;
};

struct FileRun {
  // As solve() gives it, but that the message of kInvalidProblem is the line
  // the program wrote, the fatal stop's message is the program's stop line
  // (a file that cannot be read or written included), and the warnings are
  // the program's own ones.  The echo and the report are in the result file.
  // The exact mode runs the convexity check as the program does, and its
  // fields are filled.
  Result result;
  bool time_limit_reached = false;  // the time limit ended the search
};

// The program's run on the problem file at problem_path, with the result
// file written at result_path.  The objective is the linked one.
FileRun solve_file(const std::string& problem_path, const std::string& result_path, const FileRunOptions& options = {});

}  // namespace cutbox
