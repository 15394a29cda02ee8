// An objective of the whole point behind the supplier: its value stored as a
// single, and one that is no number stopping the run in FUNC with the call
// and the point named, each coordinate as the shortest text of its single.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "base/messages.h"
#include "func/func_at.h"
#include "func/point_objective.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::singles;

// Gives the value its context points to, whatever the point.
single give(ArgSupplier& args, void* context) {
  return call_on_point(
      args, [context](std::span<const single>) { return *static_cast<single*>(context); }, "f");
}

TEST(PointObjective, AValueThatIsNoNumberStopsTheRunInFuncNamingTheCallAndThePoint) {
  const single nan = std::numeric_limits<single>::quiet_NaN();
  const single inf = std::numeric_limits<single>::infinity();
  const struct Case {
    single value;
    SingleVector Y;  // scaled by K = 1, so x is Y
    int n;
    std::string origin;
  } cases[] = {
      {nan, singles({10, 2.5f, 5}), 3, "f returned nan at x = (10, 2.5, 5)"},
      {inf, singles({1}), 1, "f returned inf at x = (1)"},
      {-inf, singles({1}), 1, "f returned -inf at x = (1)"},
      // The shortest texts that read back as the same singles.
      {nan, singles({0.1f, -0.0f, 1e-45f, FLT_MAX}), 4, "f returned nan at x = (0.1, -0, 1e-45, 3.4028235e+38)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    single value = c.value;
    ObjectiveLink link;
    link.user = {give, &value};
    try {
      FUNC_AT(static_cast<std::int16_t>(c.n), singles({1, 1, 1, 1}), link, c.Y);
      ADD_FAILURE() << "no stop";
    } catch (const FatalStop& stop) {
      EXPECT_EQ(stop.reason, StopReason::kOverflow);
      EXPECT_EQ(stop.module, Module::kFunc);
      EXPECT_EQ(stop.origin, c.origin);
    }
  }
}

TEST(PointObjective, AFiniteValueIsStoredAsItIs) {
  single value = -FLT_MAX;
  ObjectiveLink link;
  link.user = {give, &value};
  EXPECT_EQ(FUNC_AT(2, singles({1, 2}), link, singles({3, 4})), -FLT_MAX);
}

}  // namespace
}  // namespace cutbox
