// An objective of the point as a whole, x(1)..x(n) in one span, behind the
// supplier's contract: the form of a plain C++ function, of a plugin and of
// the library's callable.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "base/numerics.h"
#include "base/vectors.h"
#include "func/objective.h"

namespace cutbox {

// Takes the count and the n coordinates from the supplier, calls `f` on them
// and stores its value as a single: an infinity or a NaN is "Overflow".
// Past the fixed capacity the point goes on the heap.
template <class Function>
single call_on_point(ArgSupplier& args, Function&& f) {
  const int n = to_int16(wide(args.NEXT_ARG()));
  std::array<single, kMaxExactVariables> fixed{};
  std::vector<single> large;
  single* x = fixed.data();
  if (n > kMaxExactVariables) {
    large.resize(static_cast<std::size_t>(n));
    x = large.data();
  }
  for (int i = 0; i < n; ++i) x[i] = args.NEXT_ARG();
  return to_single(wide(f(std::span<const single>(x, static_cast<std::size_t>(std::max(n, 0))))));
}

}  // namespace cutbox
