// The module boundary: an arithmetic fault inside a module becomes the fatal
// stop of that module; a stop already on its way passes through unchanged.
#include <gtest/gtest.h>

#include "base/messages.h"

namespace cutbox {
namespace {

// Runs small bodies through within_module and looks at the FatalStop that comes out, or at the
// value when none does. A raised fault leaves as a stop with the matching reason, the module given
// by the caller and planned false.
TEST(WithinModule, TurnsAnArithmeticFaultIntoTheStopOfItsModule) {
  struct Case {
    ArithmeticFaultKind kind;
    Module module;
    StopReason reason;
  };
  const Case cases[] = {
      {ArithmeticFaultKind::kOverflow, Module::kFunc, StopReason::kOverflow},
      {ArithmeticFaultKind::kDivisionByZero, Module::kService, StopReason::kDivisionByZero},
      {ArithmeticFaultKind::kIllegalFunctionCall, Module::kMain, StopReason::kIllegalFunctionCall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    try {
      within_module(c.module, [&] { raise_fault(c.kind); });
      // Reached only when nothing was thrown; unlike FAIL, it lets the remaining cases run.
      ADD_FAILURE() << "no stop";
    } catch (const FatalStop& stop) {
      EXPECT_EQ(stop.reason, c.reason);
      EXPECT_EQ(stop.module, c.module);
      EXPECT_FALSE(stop.planned);
    }
  }
}

TEST(WithinModule, LetsAStopFromInsidePassAsItIs) {
  try {
    // The wrapper is given kFunc while the stop carries kMain, so a wrapper that put its own
    // module on a passing stop would be caught.
    within_module(Module::kFunc, [] { planned_stop(PlannedCause::kEmptySet, "PERMITABLE SET IS EMPTY"); });
    FAIL() << "no stop";
  } catch (const FatalStop& stop) {
    EXPECT_EQ(stop.reason, StopReason::kStop);
    EXPECT_EQ(stop.module, Module::kMain);
    EXPECT_TRUE(stop.planned);
    EXPECT_EQ(stop.cause, PlannedCause::kEmptySet);
    EXPECT_EQ(stop.message, "PERMITABLE SET IS EMPTY");
  }
}

TEST(WithinModule, GivesTheBodysValueWhenNothingGoesWrong) {
  // 0.25 is a power of two and exact in a single, so plain equality holds.
  EXPECT_EQ(within_module(Module::kService, [] { return to_single(0.25L); }), 0.25f);
}

}  // namespace
}  // namespace cutbox
