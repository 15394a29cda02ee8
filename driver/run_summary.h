// The account of one run that the machine-readable result is written from:
// the problem as read, the answer, the statistics and how the run ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/numerics.h"
#include "base/vectors.h"
#include "driver/answer_accuracy.h"
#include "driver/run_outcome.h"
#include "search/convexity_check.h"

namespace cutbox {

// How the answer of the search compares with the best vertex (--verify).
enum class CheckVerdict : std::uint8_t {
  kNotRun,              // no check was asked for
  kSkipped,             // the search was interrupted, so there is nothing to check
  kInterrupted,         // the enumeration itself was interrupted
  kNoVertex,            // no candidate met its bounds
  kAnswerIsBestVertex,  // the same point
  kAnswerAsGood,        // another point of the same value
  kVertexBetter,        // the best vertex has the greater value
  kAnswerBetter,        // the answer beats every vertex (it lies off the vertices)
};

struct VertexCheck {
  CheckVerdict verdict = CheckVerdict::kNotRun;
  single best_vertex_value = 0;  // when a vertex was found and the check ran through
  single DIFFERENCE = 0;         // |best vertex value - FUNC_VALUE|, for the two "better" verdicts
  std::uint64_t vertices = 0;    // vertices evaluated by the check
  std::uint64_t candidates = 0;  // candidates looked at
  // For kVertexBetter: the best vertex in the problem's own coordinates, M values.
  SingleVector best_vertex;
  std::int16_t M = 0;
};

// The problem before scaling.
struct ProblemAsRead {
  std::int16_t M = 0;
  RunVector<single> XMIN, XMAX, K;
  single A = 0, DELTA1 = 0, DELTA_FUNC = 0, DELTA2 = 0;
};

// The bounded vertex search of the exact mode, when it gave the answer: every
// vertex's value is at most bound + margin, and gap = bound - FUNC.VALUE of
// the best vertex.  The bound and the margin are rounded up to singles.
struct BoundedSearchFigures {
  bool ran = false;
  bool complete = false;  // every node closed: the gap is within the margin
  std::uint64_t nodes = 0;
  single bound = 0, margin = 0, gap = 0;
};

struct RunSummary {
  std::string version;
  RunOutcome outcome = RunOutcome::kFatalStop;
  StopCause interruption = StopCause::kNone;  // for kInterrupted
  std::vector<std::string> warnings;          // the program's own warnings (is_own_warning), in order
  std::string message;  // for kFatalStop: the stop's message ("Overflow"); for kRejected and kEmptyFeasibleSet: the one
                        // before the planned stop
  std::string module;   // for kFatalStop and kRejected: the module it names ("FUNC")
  // For kFatalStop: the last stop line written to standard output (a result
  // file that cannot be closed after the stop adds its own).
  std::string stop_line;
  bool exact = false;  // every vertex instead of the search
  // The objective of --objective: its library as given and the name it
  // gives itself; an empty path is the built-in objective.
  std::string objective_path, objective_name;

  bool problem_read = false;  // the whole problem was read
  ProblemAsRead problem;

  // The answer (kSolved and kInterrupted): the problem's own coordinates.
  bool has_result = false;
  RunVector<single> XOPT;
  single FUNC_VALUE = 0;
  std::int16_t OPT_BASIS = 0;

  // Statistics: the search's figures, or the enumeration's counts.
  single RECURSIONS = 0, DEPTH = 0, SUPPORT_FAILURES = 0;
  std::uint64_t vertices = 0, candidates = 0;
  std::uint64_t evaluations = 0;  // objective evaluations of the run, the check's aside

  // The exact mode's checkpoint: its file (empty: none), whether the run
  // resumed from it, and the candidates it held done when the run began.
  std::string checkpoint_path;
  bool resumed = false;
  std::uint64_t candidates_before = 0;

  AnswerAccuracy accuracy;  // with has_result: the answer's balance and bounds
  BoundedSearchFigures bounded;
  VertexCheck check;
  ConvexityCheck convexity;  // ran: --check-objective, --exact or --verify

  std::string STARTED_TEXT, FINISHED_TEXT;
  std::string started_iso, finished_iso;  // the same times in ISO 8601 with the UTC offset

  // The notes the run wrote on standard error, without their "cutbox: ".
  std::vector<std::string> notes;
};

}  // namespace cutbox
