// The bound of the bounded vertex search: the greatest sum of the terms'
// secants over one node's part of the box-and-balance set, a continuous
// knapsack solved greedily.
//
// Over a node every coordinate is fixed on a bound, free between its bounds,
// or the node's closing coordinate inside an interval of its own.  A convex
// term lies below its secant over any interval; the sum of the secants is
// linear, and its maximum over the box under the balance raises the
// coordinates from their lower ends in decreasing order of slope until the
// balance is met: at most one coordinate stops between its ends.  That
// maximum, plus the slack derived in secant_bound.cpp, bounds the sum of the
// term values at every vertex of the node.
#pragma once

#include <cstdint>
#include <vector>

#include "base/numerics.h"

namespace cutbox {

// A coordinate's place in a node.
enum class Place : std::uint8_t { kFree, kLow, kHigh };

// The problem as the bound sees it; element i - 1 for coordinate i.
struct SecantProblem {
  int M = 0;
  single TOTAL = 0;
  std::vector<single> LO, HI, K;        // the scaled box
  std::vector<single> XL, XH;           // the ends unscaled as FUNC_AT does: LO / K, HI / K rounded
  std::vector<ext> value_lo, value_hi;  // the term values there
  std::vector<ext> slope;               // of the secant over [LO, HI] in scaled units
  std::vector<int> by_slope;            // the coordinates (1-based) by decreasing slope, the lower index first
  ext closing_error = 0;   // how far the balance of a vertex may miss TOTAL: the closing coordinate's rounding
  ext abscissa_error = 0;  // how far a term's scaled abscissa may lie from the coordinate, beside that
  ext term_rounding = 0;   // the rounding of one term value against its secant (one unit in the last place)
  ext steepest = 0;        // the largest |slope|
};

// The closing coordinate of a node and the interval it is kept in, in scaled
// units, with the term's values at the ends.
struct ClosingInterval {
  int b = 0;  // 0: not chosen
  ext lo = 0, hi = 0;
  ext value_lo = 0, value_hi = 0;
  ext slope() const { return hi > lo ? (value_hi - value_lo) / (hi - lo) : ext{0}; }
};

struct SecantMax {
  bool feasible = false;  // some point of the node meets the balance, within closing_error
  ext bound = 0;          // above the term sum of every vertex of the node
  // The coordinate the balance stops in (1-based), or the last one raised
  // whole, or the first one left when none is; 0 when no coordinate is free.
  int stop = 0;
  ext stop_value = 0;  // its scaled value in the maximum
  // Per coordinate: the place of each free one in the maximum (kHigh when
  // raised, kLow otherwise; the stop's entry says which end it is nearer).
  std::vector<Place> place;
};

// The maximum over a node: `place` of every coordinate and the closing one.
void secant_max(const SecantProblem& p, const std::vector<Place>& place, const ClosingInterval& closing,
                SecantMax& out);

}  // namespace cutbox
