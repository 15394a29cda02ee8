// Checks of the problem as read, before the search: what the arrays and the
// search cannot handle ends the run with a one-line message and the planned stop.
#pragma once

#include "search/search_state.h"

namespace cutbox {

// The count, as soon as it is read and before any record, which would not fit
// the arrays: the search takes 1 to 20 variables, the exact mode (`exact`)
// 1 to 40.
void check_count(RunState& run, bool exact = false);

// The records, after the echo (so the result file shows what was read): for
// each variable in turn K(i) = 0, then XMIN(i) > XMAX(i), then XMIN(i) =
// XMAX(i) among two or more variables; then DELTA1 not above 0.  The first
// fault found is written at the cursor and ends the run (the planned stop).
void check_problem(RunState& run);

}  // namespace cutbox
