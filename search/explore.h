// The box exploration: the recursive cutting-plane branch-and-bound over the
// vertices of the box-and-balance polytope.
#pragma once

#include <cstdint>

#include "driver/run_state.h"

namespace cutbox {

// Explores the box LO..HI on the balance plane sum(x) = TOTAL and returns the
// best point found in BEST_X (scaled coordinates, every coordinate but
// BEST_BASIS on a bound of some box), its value in BEST_VALUE.
//
// Reads M, STEP, VOLUME, DELTA_FUNC, DELTA2; raises LEVEL on entry (the caller
// of a recursive call lowers it), keeps DEPTH, RECURSIONS, SUPPORT_FAILURES
// and CRITERION, and overwrites the shared work arrays.  LO and HI are read on
// entry only (a recursive call gets the caller's SUB_LO/SUB_HI, which it then
// overwrites itself).  EXPLORED_BEFORE feeds the explored share of the
// progress screen only.  Ends the run when a box holds no point of the plane.
void EXPLORE(RunState& run, single& BEST_VALUE, SingleVector& BEST_X, std::int16_t& BEST_BASIS,
             const SingleVector& LO, const SingleVector& HI, single TOTAL, wide_single EXPLORED_BEFORE);

// Thrown at the search's next safe point once run.stop_requested is set; the
// driver's call catches it and takes run.record as the answer.
struct SearchInterrupted {};

}  // namespace cutbox
