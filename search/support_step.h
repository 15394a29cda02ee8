// Support step: how far the objective stays at or below the level
// RECORD + DELTA_FUNC along one edge direction from a point.
#pragma once

#include <string_view>

#include "base/numerics.h"
#include "base/vectors.h"
#include "search/search_state.h"

namespace cutbox {

// SUPPORT_STEP: with T = RECORD + DELTA_FUNC and f(t) the objective at
// X + t DIRECTION, finds a step a with f(a) <= T known to within 2 % of the
// crossing of the level, and scales DIRECTION by a.  Tries t = 1, 1/4, 1/16,
// 1/64 until f(t) <= T; doubles the step while f(b) < T and b <= 1E15; halves
// the bracket [a, b] until b - a <= 0.02 a, a value equal to T counting as
// inside.  T, the steps and the bracket are singles; so are the constants.
//
// Reads run.M, run.DELTA_FUNC and the objective through run.FUNC_AT (one to
// four tries, one per doubling, five or six halvings; the trial points may
// leave the box); writes DIRECTION on success and STATUS_TEXT.  Soft result:
// STATUS_TEXT = "FAIL", DIRECTION unchanged, when all four tries exceed T;
// "    " (four blanks) otherwise.  A direction along which f stays below T
// everywhere is not signalled: it returns a = 63 * 2^44, about 1.1E15.
// Each evaluation is a stop point of the search (stop_point).
void SUPPORT_STEP(RunState& run, SingleVector& DIRECTION, const SingleVector& X, single RECORD,
                  std::string_view& STATUS_TEXT);

// The same step evaluating through `link` in place of run.objective_link: it
// reads run.M, run.N, run.K and run.DELTA_FUNC only, so the steps of one cut
// can run on several threads at once, each with a link of its own.
void SUPPORT_STEP(const RunState& run, ObjectiveLink& link, SingleVector& DIRECTION, const SingleVector& X,
                  single RECORD, std::string_view& STATUS_TEXT);

}  // namespace cutbox
