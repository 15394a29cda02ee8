// Rib scan: the local ascent on a vertex.  A rib climb in the box, then, while
// the basis lies within one resolution step of a bound, climbs in a box whose
// bound is pulled in to the basis value, with each component on that bound as
// the basis; last a basis chosen by slopes and the return to the true bounds.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/numerics.h"
#include "base/vectors.h"
#include "search/search_state.h"

namespace cutbox {

// RIB_SCAN: improves the vertex X with basis BASIS of LO(i) <= X(i) <= HI(i),
// X(1) + ... + X(M) = TOTAL.  After RIB_CLIMB in the true box, a basis q with
// X(q) > WORK_HI(q) - STEP(q) pulls WORK_HI(q) in to X(q), and every other
// component on its working upper bound is tried, in index order, as the basis
// of a RIB_CLIMB in the working box; the first trial ending strictly better is
// taken and the stage starts again (the lower side likewise, examined second).
// A basis still within one step of a working bound is then replaced by the
// component on the same working bound with the smallest forward-difference
// slope (upper side) or the largest (lower side), strict comparisons, lowest
// index among equals.  Last, components on a working bound go onto the true
// bound, and a basis off its true bounds is rebuilt from the balance and kept
// within [LO(q) + STEP(q), HI(q) - STEP(q)].  The balance need not hold
// exactly afterwards.
//
// A component with STEP(j) = 0 gets the slope 0: its difference quotient is
// 0 / 0 (the trial point is X itself), and 0 keeps it from winning a strict
// comparison against a zero slope.
//
// Reads run.M, run.STEP and the objective through run.FUNC_AT (in the climbs,
// M times for the slopes, once for the final point; each evaluation a stop
// point of the search, the slopes' perhaps made ahead of need as the climbs'
// are); writes X, BASIS and VALUE, the value of the returned X.  MODE_TEXT ("FUNC") is handed to every
// RIB_CLIMB.  Soft result: "RIB FAILURE" on run.display, at the cursor, each
// time the stage starts with a basis whose working range is below 3 STEP(q);
// the scan goes on regardless.
void RIB_SCAN(RunState& run, SingleVector& X, std::int16_t& BASIS, single& VALUE, const SingleVector& LO,
              const SingleVector& HI, single TOTAL, std::string_view MODE_TEXT);

}  // namespace cutbox
