// The test objective: f(x) = sum over i = 1..n of (n - i + 1) x(i) + sqrt(i) x(i)^2 / n,
// a convex function whose maximum over the box-and-balance polytope lies at a vertex.
#include <array>

#include "func/objective.h"

namespace cutbox {
namespace {

// sqrt(i) in ext for i = 0..32, taken once: the same correctly rounded square
// roots that each term would otherwise take again on every evaluation.
const std::array<ext, kMaxExactVariables + 1> kRoots = [] {
  std::array<ext, kMaxExactVariables + 1> roots{};
  for (int i = 0; i <= kMaxExactVariables; ++i) roots[static_cast<std::size_t>(i)] = std::sqrt(wide(i));
  return roots;
}();

}  // namespace

single OBJECTIVE(ArgSupplier& args) {
  // Element i holds x(i); the count is at most 32.  Left uninitialised: each
  // element read is written first, and clearing all 32 would cost every call.
  std::array<single, kMaxExactVariables + 1> POINT;
  const std::int16_t COUNT = to_int16(wide(args.NEXT_ARG()));
  for (int i = 1; i <= COUNT; ++i) POINT[static_cast<std::size_t>(i)] = args.NEXT_ARG();
  single SUM = 0;
  for (int i = 1; i <= COUNT; ++i) {
    // SUM = ((COUNT-i+1)*POINT(i) + SUM) + (sqrt(i)*POINT(i)^2)/COUNT in ext,
    // rounded to single once per i.
    const ext p = wide(POINT[static_cast<std::size_t>(i)]);
    SUM = to_single((wide(COUNT - i + 1) * p + wide(SUM)) + quotient(kRoots[static_cast<std::size_t>(i)] * (p * p), wide(COUNT)));
  }
  return SUM;
}

}  // namespace cutbox
