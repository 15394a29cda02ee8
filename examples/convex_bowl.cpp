// convex_bowl.cpp: the objective as a plain C++ function, linked into the
// program with -DCUTBOX_OBJECTIVE_SOURCE=/path/to/convex_bowl.cpp.
//
//   f(x) = sum over i = 1..n of (x(i) - i)^2
//
// a convex bowl: its maximum over the box-and-balance polytope lies at a
// vertex.  The same function as examples/plugin/convex_bowl.c, to the bit.
#include <cstddef>
#include <span>

float objective(std::span<const float> x) {
  float sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float d = x[i] - static_cast<float>(i + 1);
    sum += d * d;
  }
  return sum;
}
