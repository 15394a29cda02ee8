// Rib climb: first-improvement ascent from vertex to adjacent vertex of the
// box-and-balance polytope, the basis component taking up the balance.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/numerics.h"
#include "base/vectors.h"
#include "search/search_state.h"

namespace cutbox {

// RIB_CLIMB: from the vertex X with basis BASIS of LO(i) <= X(i) <= HI(i),
// X(1) + ... + X(M) = TOTAL, tries the ribs of j = 1..M (j != BASIS) in index
// order and moves to the first neighbour whose value is strictly greater,
// then scans again from j = 1.  A rib moves j from its bound towards the other
// one and the basis by the opposite amount, until j reaches its other bound
// (the basis stays) or the basis reaches its own bound (j becomes the basis);
// equal room goes the whole way.  A component on neither bound has no rib and
// costs no evaluation; one with LO(j) = HI(j) is evaluated but never moves.
// When a scan accepts nothing, X(BASIS) is rebuilt from the balance in double
// precision and clamped onto [LO(BASIS), HI(BASIS)].
//
// Reads run.M and the objective through run.FUNC_AT (once on entry, once per
// rib tried, once for the final point); writes X, BASIS and VALUE, the value
// of the returned X.  Each evaluation is a stop point of the search.  On the
// threads of run.support_pool the evaluations may be made ahead of need
// (search/climb_evaluator.h), with the same evaluations counted and the same
// outcome.  MODE_TEXT is "FUNC" in every call: values are objective values.
// No soft result.
void RIB_CLIMB(RunState& run, SingleVector& X, std::int16_t& BASIS, single& VALUE, const SingleVector& LO,
               const SingleVector& HI, single TOTAL, std::string_view MODE_TEXT);

}  // namespace cutbox
