// Box reduction by the cut: each coordinate of a box relative to a point of
// the balance plane is bounded, by two linear maximisations, to the part of
// the box on the far side CUT . x >= 1 of the current cut.
#pragma once

#include <string_view>

#include "search/search_state.h"

namespace cutbox {

// A coordinate at most this many STEP wide (DELTA1 of its scaled range) is
// narrow: a box that shrinks to it is dropped.
inline constexpr int kStepsOfNarrowBox = 3;

// Shrinks LO..HI coordinate by coordinate, e = 1..M in order (a bound moved
// for e is in force for the later ones); moved bounds receive single values.
// REDUCTION is the largest shrink of a coordinate relative to its width at
// the start of its turn, 0 when nothing moved.
//
// STATUS_TEXT is "OUT" when the box is to be dropped: a coordinate of no
// width, no point of the box beyond the cut, or a coordinate left at most
// 3 STEP(e) wide after shrinking by more than 5 %.  It stops at once then,
// keeping the bounds moved so far.  Otherwise STATUS_TEXT is "".
//
// Reads M, STEP and DELTA2; CUT is overwritten while it runs and holds its
// entry values again on every return.
void BOX_REDUCE(RunState& run, DoubleVector& LO, DoubleVector& HI, std::string_view& STATUS_TEXT, single& REDUCTION);

}  // namespace cutbox
