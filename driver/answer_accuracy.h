// How far the answer may be from what it claims: the balance residual of the
// point the search credited, before the repair closes the balance through its
// basis coordinate, and the bound the repaired point leaves by the most.
// The method keeps its answer as it is; these are measured and told.
#pragma once

#include <cstdint>

#include "search/search_state.h"

namespace cutbox {

struct AnswerAccuracy {
  bool measured = false;
  // A minus the sum of the scaled coordinates of the point before the repair
  // (in A's units): what the repair adds to the basis coordinate.
  single balance_residual = 0;
  bool off_balance = false;  // |balance_residual| exceeds rounding
  // The variable (1-based) whose bound the repaired point leaves beyond
  // rounding by the most, 0 when none; by how much, in the problem's own
  // coordinates, and the bound it leaves (violated_bound).
  std::int16_t bound_variable = 0;
  single bound_excess = 0;
  single violated_bound = 0;
  bool out_of_bounds() const { return bound_variable != 0; }
};

// What a single can hold of the scaled problem: one ulp of a single at the
// largest magnitude of A and of the scaled bounds.  The point's coordinates
// are singles of at most that size, each rounded by at most half of it, so a
// balance residual within M of them, or a bound left by up to one of them,
// is rounding; anything beyond is the method's.
single rounding_unit(const RunState& run);

// Before the repair: the balance residual of run.XOPT (scaled).
void measure_balance(const RunState& run, AnswerAccuracy& accuracy);

// After the repair, on the repaired point (scaled, against the scaled box):
// the bound left by the most beyond rounding, its excess unscaled by |K|.
void measure_bounds(const RunState& run, AnswerAccuracy& accuracy);

}  // namespace cutbox
