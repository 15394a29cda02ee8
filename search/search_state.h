// The shared state of one run, what the method's procedures read and write:
// the problem, the search's statistics and work arrays, the best point and
// its record, the per-level store, the objective's argument link and the
// search's display, with the stop request and the support steps' pool that
// the search's procedures reach through it.  A run creates one and hands it
// to every procedure; a test builds a fresh one.  The run's options and how
// the search ended sit beside it (search/search_control.h,
// driver/run_method.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/numerics.h"
#include "base/vectors.h"
#include "func/func_at.h"
#include "search/search_display.h"

namespace cutbox {

class SupportPool;

// The starting value of CRITERION: the single nearest to -1E38, below any
// objective value the search can meet.
inline constexpr single kNoCriterion = -1e38f;

struct RunState {
  // Problem description: as read from the problem file, then scaled by K.
  // Its vectors and the answer's are sized at run time (room_for_variables):
  // the exact mode with terms takes more variables than the fixed vectors
  // of the search and of the enumeration hold.
  std::int16_t N = 0;  // number of variables; handed to the objective
  std::int16_t M = 0;  // number of variables of the balance; always equal to N
  RunVector<single> XMIN, XMAX, K;
  single A = 0;            // right-hand side of K(1) x(1) + ... + K(M) x(M) = A
  single DELTA1 = 0;       // relative resolution
  single DELTA_FUNC = 0;   // tolerance added to CRITERION for the support steps
  single DELTA2 = 0;       // relative width of the degeneracy band
  RunVector<single> STEP;  // (XMAX(i) - XMIN(i)) * DELTA1 / 3 after scaling

  // Search result and statistics.
  RunVector<single> XOPT;
  single OPT_VALUE = 0;
  std::int16_t OPT_BASIS = 0;
  single FUNC_VALUE = 0;
  std::int16_t LEVEL = 0;
  single DEPTH = 0;
  single RECURSIONS = 0;
  single SUPPORT_FAILURES = 0;
  single CRITERION = 0;
  // Volume of the whole scaled box, the base of the explored share: a single
  // wherever it fits the single range (see wide_single).
  wide_single VOLUME = 0;
  single EXPLORED = 0;
  std::string STARTED_TEXT, FINISHED_TEXT;

  // Objective interface: ARG and ARG_CURSOR of the one evaluation in progress.
  ObjectiveLink objective_link;

  // Work arrays of the search, shared by all recursion levels.
  EdgeArray EDGES;
  SingleVector EDGE;
  EdgeMatrix EDGE_MATRIX;
  EdgeMatrix EDGE_INVERSE;
  DoubleVector CUT;
  DoubleVector REL_X, REL_LO, REL_HI;
  SingleVector SUB_LO, SUB_HI;
  // The cut and the vertex of each level at its latest split: element L holds
  // level L - 1 (column LEVEL + 1).  It grows with the depth of the search.
  std::vector<DoubleVector> LEVEL_CUT;
  std::vector<SingleVector> LEVEL_VERTEX;

  // The driver's own scalars.
  std::int16_t I = 0, J = 0;
  single TEMP = 0;
  double BALANCE_SUM = 0;
  std::string COMMENT_TEXT;

  // Where the progress and the messages go (the driver's screen).
  SearchDisplay* display = nullptr;

  // Set from outside (an interrupt, a time limit) to end the search at its
  // next safe point; the search then reports the best point found so far.
  const std::atomic<bool>* stop_requested = nullptr;
  // The warning that DELTA_FUNC is lost in CRITERION has been written (once per run).
  bool tolerance_lost_shown = false;

  // The threads of the support steps while the search runs
  // (search/support_pool.h); null: the steps stay on this thread.
  SupportPool* support_pool = nullptr;

  // The best point found so far, wherever in the recursion it was found: the
  // point behind each rise of CRITERION.
  struct Record {
    bool found = false;
    single value = 0;
    SingleVector x;
    std::int16_t basis = 0;
  } record;

  // The objective at a scaled point, through this run's link.
  single FUNC_AT(SingleView Y) { return cutbox::FUNC_AT(N, K, objective_link, Y); }

  // Room in the problem's vectors and the answer's for M variables (once M
  // is known, before the records are read).
  void room_for_variables(int count) {
    for (RunVector<single>* v : {&XMIN, &XMAX, &K, &STEP, &XOPT}) v->make_room(count);
  }

  // Column `column` (1-based) of the per-level store, created on first use.
  DoubleVector& level_cut(int column) {
    if (static_cast<int>(LEVEL_CUT.size()) < column) LEVEL_CUT.resize(column);
    return LEVEL_CUT[column - 1];
  }
  SingleVector& level_vertex(int column) {
    if (static_cast<int>(LEVEL_VERTEX.size()) < column) LEVEL_VERTEX.resize(column);
    return LEVEL_VERTEX[column - 1];
  }
};

// Thrown at the search's next safe point once run.stop_requested is set, or
// at a split on the deepest recursion level (deepest_level); the driver's
// call catches it and takes run.record as the answer.
struct SearchInterrupted {
  bool deepest_level = false;
};

// The safe point before each objective evaluation of the search: throws
// SearchInterrupted once a stop is requested and the run has recorded a
// best point (before the first vertex is recorded the search goes on to
// it).  Reads run.stop_requested and run.record only, so a worker of the
// support steps may call it.
inline void stop_point(const RunState& run) {
  if (run.stop_requested != nullptr && run.record.found && run.stop_requested->load(std::memory_order_relaxed))
    throw SearchInterrupted{};
}

// The search state of the scaled problem, before the search: STEP(i) =
// (XMAX(i) - XMIN(i)) DELTA1 / 3 for i = 1..M; the statistics' starting
// values (LEVEL, DEPTH, RECURSIONS = -1, SUPPORT_FAILURES = 0, CRITERION =
// -1E38, EXPLORED = 0) and VOLUME, the product of the scaled widths (up to
// kMaxExactVariables; 0 past them).  Uses I.
void prepare_search(RunState& run);

}  // namespace cutbox
