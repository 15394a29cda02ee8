// Linear maximisation on the balance plane: the largest value of CUT . x over
// a box LO..HI on the plane x(1) + ... + x(M) = TOTAL, by a simplex method
// for one equality constraint.
#pragma once

#include <cstdint>

#include "search/search_state.h"

namespace cutbox {

// The plain exchange ascent.  X is a vertex with a basis: every coordinate
// but X(BASIS) on one of its bounds (the same double), X(BASIS) closing the
// balance.  Takes the first improving move in index order, one non-basis
// coordinate pushed to its other bound with the basis coordinate absorbing
// the change (a partial move hands the basis role over), until no move
// improves VALUE; then rebuilds X(BASIS) from TOTAL and clamps it into its
// bounds.  VALUE is the single rounding of CUT . X summed in double.
//
// Returns at once when VALUE > LIMIT; X and BASIS are then an intermediate
// state and only VALUE is meaningful.  Reads M and CUT; writes nothing shared.
void EXCHANGE_ASCENT(RunState& run, DoubleVector& X, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                     const DoubleVector& HI, single TOTAL, single LIMIT);

// The exchange ascent with the degenerate case handled: a basis coordinate
// within DELTA2 times its range of one of its bounds is treated as standing
// on that bound, and the ascent is restarted with each coordinate standing on
// the same kind of bound as the new basis.  Leaves every non-basis coordinate
// on a bound of LO..HI and X(BASIS) clamped into its own.
//
// Returns early, with only VALUE meaningful, once VALUE > LIMIT.  Reads M,
// CUT and DELTA2; writes nothing shared; LO and HI are not changed.
void LINEAR_MAX(RunState& run, DoubleVector& X, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                const DoubleVector& HI, single TOTAL, single LIMIT);

}  // namespace cutbox
