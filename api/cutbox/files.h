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
#include <utility>
#include <vector>

#include "cutbox/solver.h"

namespace cutbox {

// A problem file that cannot be read.  reason() is the program's own text:
// the fatal stop's reason ("File not found", "Input past end of file",
// "Overflow") or the count's message ("NUMBER OF VARIABLES M = 25 IS NOT 1 TO
// 20"); what() is that text followed by the reading's notes, each after "; "
// (for a file with line feeds alone, the hint that names lf_lines).
class ProblemFileError : public std::runtime_error {
 public:
  ProblemFileError(const std::string& reason, bool file_fault, std::vector<std::string> notes = {})
      : std::runtime_error(joined(reason, notes)), reason_(reason), file_fault_(file_fault), notes_(std::move(notes)) {}
  const std::string& reason() const { return reason_; }
  // The file could not be opened or read, as opposed to a fault of its contents.
  bool file_fault() const { return file_fault_; }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  static std::string joined(const std::string& reason, const std::vector<std::string>& notes) {
    std::string text = reason;
    for (const std::string& note : notes) text += "; " + note;
    return text;
  }
  std::string reason_;
  bool file_fault_;
  std::vector<std::string> notes_;
};

struct ProblemFileOptions {
  // A lone line feed ends a line too, as the program's option --lf-lines
  // reads: a file with Unix line ends reads as its CR LF twin.
  bool lf_lines = false;
};

// The problem of a problem file, its objective empty (the linked one).  The
// problem is not checked beyond its count (1 to 32766, the most of the exact
// mode with terms): solve() and solve_exact() check the rest, the count by
// their mode.  The
// reading's notes, the lines the program writes on standard error about what
// the file most likely did not mean (line feeds without carriage returns, a
// tab inside a number, more than the count on its line), go to `notes` when
// it is given; the reading is the same with them.
Problem read_problem_file(const std::string& path, const ProblemFileOptions& options = {},
                          std::vector<std::string>* notes = nullptr);

struct FileRunOptions {
  bool exact = false;     // every vertex instead of the search (the option --exact)
  unsigned threads = 0;   // threads of the exact mode and of the search, as --threads; 0: one per core
  double time_limit = 0;  // seconds of search, as the option --time-limit; 0 for none
  bool lf_lines = false;  // a lone line feed ends a line too, as the option --lf-lines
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
  // The lines the program writes on standard error, in order and without
  // its name: a file that failed, the reading's notes, the hints.
  std::vector<std::string> notes;
};

// The program's run on the problem file at problem_path, with the result
// file written at result_path.  The objective is the linked one.
FileRun solve_file(const std::string& problem_path, const std::string& result_path, const FileRunOptions& options = {});

}  // namespace cutbox
