// The test objective: f(x) = sum over i = 1..n of (n - i + 1) x(i) + sqrt(i) x(i)^2 / n,
// a convex function whose maximum over the box-and-balance polytope lies at a vertex.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "func/objective.h"
#include "func/objective_terms.h"

namespace cutbox {
namespace {

// sqrt(i) in ext for i = 0..40, taken once: the same correctly rounded square
// roots that each term would otherwise take again on every evaluation (past
// 40 each is taken again).
const std::array<ext, kMaxExactVariables + 1> kRoots = [] {
  std::array<ext, kMaxExactVariables + 1> roots{};
  for (int i = 0; i <= kMaxExactVariables; ++i) roots[static_cast<std::size_t>(i)] = std::sqrt(wide(i));
  return roots;
}();

}  // namespace

single OBJECTIVE(ArgSupplier& args) {
  // Element i holds x(i).  Left uninitialised: each element read is written
  // first, and clearing all 41 would cost every call.  Past 40 variables (the
  // exact mode with terms) the point goes on the heap.
  std::array<single, kMaxExactVariables + 1> FIXED_POINT;
  std::vector<single> LARGE_POINT;
  single* POINT = FIXED_POINT.data();
  const std::int16_t COUNT = to_int16(wide(args.NEXT_ARG()));
  if (COUNT > kMaxExactVariables) {
    LARGE_POINT.resize(static_cast<std::size_t>(COUNT) + 1);
    POINT = LARGE_POINT.data();
  }
  for (int i = 1; i <= COUNT; ++i) POINT[i] = args.NEXT_ARG();
  single SUM = 0;
  // SUM = ((COUNT-i+1)*POINT(i) + SUM) + (sqrt(i)*POINT(i)^2)/COUNT in ext,
  // rounded to single once per i.
  const auto add = [&](int i, ext root) {
    const ext p = wide(POINT[i]);
    SUM = to_single((wide(COUNT - i + 1) * p + wide(SUM)) + quotient(root * (p * p), wide(COUNT)));
  };
  const int with_roots = std::min<int>(COUNT, kMaxExactVariables);
  for (int i = 1; i <= with_roots; ++i) add(i, kRoots[static_cast<std::size_t>(i)]);
  for (int i = with_roots + 1; i <= COUNT; ++i) add(i, std::sqrt(wide(i)));
  return SUM;
}

// Term i of n: (n - i + 1) x + sqrt(i) x^2 / n in ext, rounded to single once.
// OBJECTIVE adds the same expressions into SUM, one rounding per term, so it
// is the sum of these terms within the rounding of the sum.
single OBJECTIVE_TERM(int n, int i, single x) {
  const ext p = wide(x);
  const ext root = i <= kMaxExactVariables ? kRoots[static_cast<std::size_t>(i)] : std::sqrt(wide(i));
  return to_single(wide(n - i + 1) * p + quotient(root * (p * p), wide(n)));
}

}  // namespace cutbox
