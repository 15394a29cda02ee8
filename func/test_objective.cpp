// The test objective: f(x) = sum over i = 1..n of (n - i + 1) x(i) + sqrt(i) x(i)^2 / n,
// a convex function whose maximum over the box-and-balance polytope lies at a vertex.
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

// SUM = ((COUNT-i+1)*POINT(i) + SUM) + (sqrt(i)*POINT(i)^2)/COUNT in ext,
// rounded to single once per i; root(i) gives sqrt(i).
template <class Root>
single sum_of_terms(const single* POINT, std::int16_t COUNT, Root root) {
  single SUM = 0;
  for (int i = 1; i <= COUNT; ++i) {
    const ext p = wide(POINT[i]);
    SUM = to_single((wide(COUNT - i + 1) * p + wide(SUM)) + quotient(root(i) * (p * p), wide(COUNT)));
  }
  return SUM;
}

// Past 40 variables (the exact mode with terms): the point on the heap, and
// each root taken anew.
single large_objective(ArgSupplier& args, std::int16_t COUNT) {
  std::vector<single> POINT(static_cast<std::size_t>(COUNT) + 1);
  for (int i = 1; i <= COUNT; ++i) POINT[static_cast<std::size_t>(i)] = args.NEXT_ARG();
  return sum_of_terms(POINT.data(), COUNT, [](int i) { return std::sqrt(wide(i)); });
}

}  // namespace

single OBJECTIVE(ArgSupplier& args) {
  const std::int16_t COUNT = to_int16(wide(args.NEXT_ARG()));
  if (COUNT > kMaxExactVariables) return large_objective(args, COUNT);
  // Element i holds x(i).  Left uninitialised: each element read is written
  // first, and clearing all 41 would cost every call.
  std::array<single, kMaxExactVariables + 1> POINT;
  for (int i = 1; i <= COUNT; ++i) POINT[static_cast<std::size_t>(i)] = args.NEXT_ARG();
  return sum_of_terms(POINT.data(), COUNT, [](int i) { return kRoots[static_cast<std::size_t>(i)]; });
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
