// An objective of the point as a whole, x(1)..x(n) in one span, behind the
// supplier's contract: the form of a plain C++ function, of a plugin and of
// the library's callable.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "base/numerics.h"
#include "base/vectors.h"
#include "func/objective.h"

namespace cutbox {

// The fault of an objective's value that is no finite single: "Overflow",
// whose origin names `call`, the value and x
// ("cutbox_objective returned nan at x = (5.5, 2, 0)").
[[noreturn]] void value_fault(single value, std::string_view call, std::span<const single> x);

// An objective's value at x stored as a single: a finite single is itself,
// anything else the fault above.
inline single stored_value(single value, std::string_view call, std::span<const single> x) {
  if (std::isfinite(value)) [[likely]]
    return value;
  value_fault(value, call, x);
}

// Takes the count and the n coordinates from the supplier, calls `f` on them
// and stores its value as stored_value does, naming the call `call`.  Past
// the fixed capacity the point goes on the heap.
template <class Function>
single call_on_point(ArgSupplier& args, Function&& f, std::string_view call) {
  const int n = to_int16(wide(args.NEXT_ARG()));
  std::array<single, kMaxExactVariables> fixed{};
  std::vector<single> large;
  single* x = fixed.data();
  if (n > kMaxExactVariables) {
    large.resize(static_cast<std::size_t>(n));
    x = large.data();
  }
  for (int i = 0; i < n; ++i) x[i] = args.NEXT_ARG();
  const std::span<const single> point(x, static_cast<std::size_t>(std::max(n, 0)));
  return stored_value(f(point), call, point);
}

}  // namespace cutbox
