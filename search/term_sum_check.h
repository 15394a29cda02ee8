// The terms of a separable objective against the objective itself: how far
// the single-precision value may lie from the sum of the term values, at one
// point and over a whole problem, and the check that it does not lie further.
//
// The objective adds its n terms in index order in single precision:
// S(k) = fl(S(k-1) + g(k)), g(k) the exact term, each store rounding by at
// most half a unit in the last place of S(k); the term function's value t(k)
// is g(k) rounded, within half a unit of t(k).  So
//
//   |f(x) - (t(1) + ... + t(n))| <= sum over k of hulp(S(k)) + hulp(t(k)),
//
// hulp(v) = half the spacing of the singles at |v|: 2^(e-24) for
// 2^e <= |v| < 2^(e+1), 2^-150 among the subnormals.  hulp grows with |v|, so
// any bound on |S(k)| may stand in for it.  This running bound, not n times the
// largest rounding, is what the search's margin uses: the partial sums of a
// sum of terms of one sign grow from nothing to the total.
#pragma once

#include <span>

#include "base/numerics.h"

namespace cutbox {

// Half the spacing of the singles at |v| (v finite, in ext).
ext half_ulp(ext v);

// The allowance at one point, from the term values there: the running bound
// above with |S(k)| bounded by the exact partial sum (in ext) plus the
// allowance so far.
ext sum_allowance(std::span<const ext> terms);

// The allowance over every point whose term values lie within the magnitudes
// `largest` (largest(k) >= |t(k)|): the same running bound with
// |S(k)| <= largest(1) + ... + largest(k) plus the allowance so far.
ext sum_margin(std::span<const ext> largest);

// The objective's value against its terms at one point: within the allowance.
bool terms_sum_to(single value, std::span<const ext> terms);

}  // namespace cutbox
