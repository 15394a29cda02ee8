// The objective module's interface: the argument supplier NEXT_ARG and the
// objective OBJECTIVE.
//
// Contract of an objective (the test objective, or one a user links in its
// place by configuring with -DCUTBOX_OBJECTIVE_SOURCE=/path/to/my_objective.cpp):
//
//  1. It is a function `cutbox::single OBJECTIVE(cutbox::ArgSupplier& args)`
//     and returns the objective value at the current point.  Larger is better.
//  2. It obtains the point only through args.NEXT_ARG(): the first call gives
//     the number of coordinates n (a single holding an integer), the next n
//     calls give x(1)..x(n) in the problem's own, unscaled coordinates.
//  3. It makes exactly n + 1 calls of NEXT_ARG per evaluation, so that the
//     supplier is back at its start for the next evaluation.
//  4. It keeps nothing between calls and may be called any number of times,
//     for any points, from several threads at once with separate suppliers.
//  5. Its result is stored as a single: a value beyond the single range is the
//     fatal "Overflow" of the module FUNC, as is a division by zero inside it
//     when written with cutbox::quotient (see base/numerics.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/numerics.h"
#include "base/vectors.h"

namespace cutbox {

// Hands out the count and then the coordinates of the point being evaluated.
class ArgSupplier {
 public:
  ArgSupplier(std::int16_t N, SingleView ARG, std::int16_t& ARG_CURSOR) : N_(N), ARG_(ARG), ARG_CURSOR_(ARG_CURSOR) {}

  // N first (as a single), then ARG(1), ..., ARG(N); the cursor returns to 0
  // after the last one.
  single NEXT_ARG() {
    const single value = ARG_CURSOR_ == 0 ? static_cast<single>(N_) : ARG_(ARG_CURSOR_);
    ARG_CURSOR_ = static_cast<std::int16_t>(ARG_CURSOR_ + 1);
    if (ARG_CURSOR_ > N_) ARG_CURSOR_ = 0;
    ++calls_;
    return value;
  }

  // The calls of NEXT_ARG so far: the cursor alone cannot tell n + 1 calls
  // from 2 (n + 1).
  int calls() const { return calls_; }

 private:
  std::int16_t N_;
  SingleView ARG_;
  std::int16_t& ARG_CURSOR_;
  int calls_ = 0;
};

// The objective linked into this build.
single OBJECTIVE(ArgSupplier& args);

// Which objective that is, as the build names it: its source file's name
// without the extension, its form ("plain" or "supplier"), and whether it
// is the test objective shipped with the program.
struct LinkedObjective {
  std::string_view name, form;
  bool shipped = false;
};
LinkedObjective linked_objective();

}  // namespace cutbox
