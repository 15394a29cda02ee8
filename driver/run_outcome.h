// How a run ends: one enumeration, set once by the run, and one table that
// every interface reads its own spelling from (the exit status of
// --exit-status, the JSON "outcome", the library's Status, the Python
// package's status).  Nothing else maps an outcome to a number or a text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace cutbox {

enum class RunOutcome : std::uint8_t {
  kSolved,            // the search (or the enumeration) ran to its end
  kEmptyFeasibleSet,  // "PERMITABLE SET IS EMPTY" and the planned stop
  kInterrupted,       // an interrupt, the time limit or the deepest level ended the search early
  kRejected,          // a check of the problem refused it before the search, with its message
  kFatalStop,         // any other stop (a file, a read, an arithmetic fault), with its message
  kException,         // a caller's objective or callback threw (the library only)
  kExited,            // exit() from outside the program (an objective library) ended the run (the program only)
};

// What ended an interrupted search.
enum class StopCause : std::uint8_t { kNone, kSignal, kTimeLimit, kDepthLimit };

struct OutcomeRow {
  RunOutcome outcome;
  std::string_view json;         // the JSON result's "outcome"
  int exit_status;               // the exit status with --exit-status
  std::uint8_t library;          // the number of the library's cutbox::Status
  std::string_view python_name;  // the Python package's status, its name and number
  int python;                    // -1: no status of its own (the package raises instead)
};

// The exit status of an error of the arguments or a refused file: no
// outcome of a run has it.  No status reaches the shell's own 126 and above.
inline constexpr int kExitArguments = 2;
// The exit status, with --exit-status, of a run whose JSON file could not be
// written, whatever its outcome: the JSON that would tell the outcome is lost.
inline constexpr int kExitJsonLost = 6;

// In the order of the enumeration.  The library's numbers are those of
// cutbox/solver.h, the Python package's those it documents.
inline constexpr std::array<OutcomeRow, 7> kOutcomes{{
    {RunOutcome::kSolved, "solved", 0, 0, "SOLVED", 0},
    {RunOutcome::kEmptyFeasibleSet, "empty feasible set", 4, 2, "EMPTY_SET", 2},
    {RunOutcome::kInterrupted, "interrupted", 3, 1, "STOPPED", 1},
    {RunOutcome::kRejected, "rejected", 5, 3, "INVALID", 4},
    {RunOutcome::kFatalStop, "stopped", 1, 4, "FATAL_STOP", 3},
    {RunOutcome::kException, "exception", 1, 5, "", -1},
    // The library never watches for exit(); solve_file would call it a fatal stop.
    {RunOutcome::kExited, "exited", 7, 4, "", -1},
}};

constexpr const OutcomeRow& outcome_row(RunOutcome outcome) { return kOutcomes[static_cast<std::size_t>(outcome)]; }

static_assert(
    [] {
      for (std::size_t i = 0; i < kOutcomes.size(); ++i)
        if (static_cast<std::size_t>(kOutcomes[i].outcome) != i) return false;
      return true;
    }(),
    "kOutcomes lists the outcomes in the order of the enumeration");

}  // namespace cutbox
