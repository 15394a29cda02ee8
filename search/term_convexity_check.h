// The convexity of each term of a separable objective, checked on its own
// interval before the bounded vertex search, which rests on it.
//
// Term i is sampled at kTermSegments + 1 points spread evenly over
// [min(XL, XH), max(XL, XH)] (XL, XH the term's interval ends in the
// problem's own coordinates), each rounded to single.  Every sample m between
// two others a and b must lie on or below their chord,
//
//   t(m) <= t(a) + (t(b) - t(a)) (m - a) / (b - a) + rounding_allowance(t(a), t(b), t(m)),
//
// tested for each three neighbours and for each inner sample against the
// chord of the whole interval.  One dimension: 65 evaluations per term find a
// bend far finer than the check of the whole objective can.
//
// The samples also give each term a floor: a convex term lies above the
// extension of every chord of two neighbouring samples, so on each piece
// between two samples it is above the lower of the two extensions that
// reach it from either side.  The search's margin needs it to bound the
// magnitude of the term at a closing coordinate inside its interval.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/numerics.h"
#include "func/objective_terms.h"

namespace cutbox {

inline constexpr int kTermSegments = 64;

struct TermConvexity {
  bool convex = true;
  // The first term found not convex (1-based), with the three points, in the
  // problem's own coordinates, and its values there.
  int term = 0;
  single a = 0, m = 0, b = 0;
  single value_a = 0, value_m = 0, value_b = 0;
  // Per term (element i - 1): below the term on its whole interval.
  std::vector<ext> floor;
  std::uint64_t evaluations = 0;  // term evaluations of the check
};

// Term i's value at x, stored as a single: infinity or NaN is the "Overflow"
// of the module FUNC.
single term_at(const ObjectiveTerms& terms, int n, int i, single x);

// The check of the n terms on their intervals [XL(i), XH(i)] (in either order).
TermConvexity check_term_convexity(const ObjectiveTerms& terms, std::span<const single> XL, std::span<const single> XH);

}  // namespace cutbox
