// The driver's steps around the search: the problem into scaled coordinates
// y = K x before it (then prepare_search, search/search_state.h), the answer
// back into the problem's own after it.  The program and the library take the
// same steps, so their answers agree.
#pragma once

#include "search/search_state.h"

namespace cutbox {

// XMIN(i), XMAX(i) = K(i) XMIN(i), K(i) XMAX(i) for i = 1..N, each product
// rounded to single; a negative K(i) exchanges the two, so XMIN <= XMAX holds
// in scaled coordinates too.  Uses I and TEMP.
void scale(RunState& run);

// After the search: XOPT(OPT_BASIS) = A minus the other coordinates (summed in
// double in BALANCE_SUM), then FUNC_VALUE = FUNC_AT(XOPT).  No bound is
// tested.
void repair(RunState& run);

// XOPT(i) = XOPT(i) / K(i) for i = 1..N: the answer in the problem's own
// coordinates.  Uses I.
void unscale(RunState& run);

}  // namespace cutbox
