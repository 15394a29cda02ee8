// The resolution lost beside the bounds: a DELTA1 so small that the search
// cannot tell a box beside a bound that it should drop from one it should halve.
#pragma once

#include "search/search_state.h"

namespace cutbox {

// True when, in a problem of two or more variables, for some coordinate i the
// gap from XMIN(i) to the next single towards XMAX(i), or from XMAX(i) to the
// next single towards XMIN(i), is wider than 3 STEP(i) (scaled bounds, STEP as
// the driver set it).
//
// A box is dropped once a coordinate is at most 3 STEP wide (BOX_REDUCE);
// otherwise it is halved.  Its bounds are singles, so beside a bound it is
// never narrower than the gap there, the widest gap of the whole range.  With
// that gap wider than 3 STEP, a box one gap wide is not narrow, and its middle
// rounds to one of its ends: one half is the box itself, and the search can
// descend on it level after level.  One variable is one point of the plane.
bool step_lost_beside_bounds(const RunState& run);

// Writes "DELTA1 IS LOST BESIDE THE BOUNDS: THE SEARCH MAY NOT END" at the
// cursor when step_lost_beside_bounds(run); nothing else changes.
void warn_if_step_lost(RunState& run);

}  // namespace cutbox
