// The basis coordinate of a vertex closes the balance: TOTAL minus the other
// coordinates, then clamped into its own bounds.  Every procedure that
// rebuilds a basis coordinate does it here, in the same order and precision.
#pragma once

#include <type_traits>

#include "base/numerics.h"
#include "base/vectors.h"

namespace cutbox {

// TOTAL minus X(i) for i = 1..M, i != BASIS, in index order, each difference
// stored as a double.  X is a Vector or a RunVector.
template <class Point>
double balance_rest(const Point& X, int M, int BASIS, double TOTAL) {
  double rest = TOTAL;
  for (int i = 1; i <= M; ++i)
    if (i != BASIS) rest = to_double(wide(rest) - wide(X(i)));
  return rest;
}

// X(BASIS) = balance_rest stored in X's precision (a single point rounds it
// once), then clamped into LO(BASIS)..HI(BASIS), the lower bound first: the
// rounding may fall just outside the range.
template <class T>
void close_balance(Vector<T, kMaxExactVariables>& X, int M, int BASIS, const Vector<T, kMaxExactVariables>& LO,
                   const Vector<T, kMaxExactVariables>& HI, double TOTAL) {
  static_assert(std::is_same_v<T, single> || std::is_same_v<T, double>);
  const double rest = balance_rest(X, M, BASIS, TOTAL);
  if constexpr (std::is_same_v<T, single>)
    X(BASIS) = to_single(wide(rest));
  else
    X(BASIS) = rest;
  if (X(BASIS) < LO(BASIS)) X(BASIS) = LO(BASIS);
  if (X(BASIS) > HI(BASIS)) X(BASIS) = HI(BASIS);
}

}  // namespace cutbox
