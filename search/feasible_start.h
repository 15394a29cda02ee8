// Feasible starting vertex: the lower-index components on their lower bounds,
// the rest on their upper ones, one closing the balance.
#pragma once

#include <cstdint>

#include "base/numerics.h"
#include "base/vectors.h"
#include "search/search_state.h"

namespace cutbox {

// FEASIBLE_START: a vertex of LO(i) <= X(i) <= HI(i), X(1) + ... + X(M) = TOTAL.
// BASIS is the smallest i with LO(1) + ... + LO(i) + HI(i+1) + ... + HI(M) <= TOTAL;
// X(i) = LO(i) below it, HI(i) above it, and X(BASIS) = TOTAL minus the others,
// rounded to single and clamped onto [LO(BASIS), HI(BASIS)].
//
// Reads run.M and run.N (X(1..N) is first filled from HI); writes X and BASIS.
// The partial sums and the remainder are doubles, so the balance holds to the
// single rounding of X(BASIS) only.
//
// No soft result: an empty set (TOTAL above the sum of the upper bounds or
// below that of the lower ones) writes "PERMITABLE SET IS EMPTY" at the cursor
// of run.display and ends the run through the planned stop of an empty set; it
// never returns then.
void FEASIBLE_START(RunState& run, SingleVector& X, std::int16_t& BASIS, const SingleVector& LO, const SingleVector& HI,
                    single TOTAL);

}  // namespace cutbox
