// The box exploration: the recursive cutting-plane branch-and-bound over the
// vertices of the box-and-balance polytope.
#pragma once

#include <cstdint>

#include "search/search_state.h"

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
// The recursion keeps its calls on the heap, not on the thread's stack: any
// depth up to LEVEL 32767 runs, and a split at that level is "Overflow".
void EXPLORE(RunState& run, single& BEST_VALUE, SingleVector& BEST_X, std::int16_t& BEST_BASIS, const SingleVector& LO,
             const SingleVector& HI, single TOTAL, wide_single EXPLORED_BEFORE);

// The split of a box that the cut no longer shrinks: the axis, the half
// explored by recursion (DESCEND) and the half kept (STAY), as bounds relative
// to the vertex, with the box rounded to single (KEEP_LO, KEEP_HI).
struct Split {
  SingleVector KEEP_LO, KEEP_HI;
  std::int16_t SPLIT_AXIS = 0;
  wide_single SPLIT_SCORE = 0;  // minus the volume of the best kept half so far
  single DESCEND_LO = 0, DESCEND_HI = 0, STAY_LO = 0, STAY_HI = 0;
  single MAX_WIDTH = 0, MIN_WIDTH = 0;
  bool first_candidate = true;  // the first half tried is taken whatever its volume
};

// Chooses the split of the reduced current box REL_LO..REL_HI with the current
// CUT: only the widest axis is tried when the widths differ, every axis when
// they are all equal.  Leaves REL_LO/REL_HI at KEEP_LO/KEEP_HI.
void choose_split(RunState& run, Split& split);

// Halves axis i and scores each half by minus its volume after BOX_REDUCE with
// the current CUT ("OUT" scores 0); a strictly better score replaces the choice,
// so the half that keeps the least volume stays and the other one is explored.
void TRY_SPLIT(RunState& run, Split& split, int i);

// The deepest recursion level: LEVEL is a 16-bit integer.  A split there ends
// the search as an interrupt does (SearchInterrupted::deepest_level).
inline constexpr std::int16_t kDeepestLevel = 32767;

}  // namespace cutbox
