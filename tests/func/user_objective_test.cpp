// An objective handed to FUNC_AT at run time, in place of the linked one.
#include <gtest/gtest.h>

#include <vector>

#include "base/messages.h"
#include "func/func_at.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::singles;

// Records what it was handed and returns the sum of the coordinates.
struct Recorder {
  std::vector<single> handed;  // the count, then the coordinates
  static single evaluate(ArgSupplier& args, void* context) {
    Recorder& self = *static_cast<Recorder*>(context);
    const single count = args.NEXT_ARG();
    self.handed.push_back(count);
    single sum = 0;
    for (int i = 1; i <= to_int16(wide(count)); ++i) {
      const single x = args.NEXT_ARG();
      self.handed.push_back(x);
      sum = to_single(wide(sum) + wide(x));
    }
    return sum;
  }
};

TEST(FuncAtUserObjective, ReceivesTheUnscaledPointThroughTheSupplier) {
  Recorder recorder;
  ObjectiveLink link;
  link.user = {Recorder::evaluate, &recorder};
  // K = (1, 2, -1) and Y = (10, 5, -5): the objective sees x = (10, 2.5, 5).
  EXPECT_EQ(FUNC_AT(3, singles({1, 2, -1}), link, singles({10, 5, -5})), 17.5f);
  EXPECT_EQ(recorder.handed, (std::vector<single>{3, 10, 2.5f, 5}));
  EXPECT_EQ(link.ARG_CURSOR, 0);
  EXPECT_EQ(link.evaluations, 1u);
}

TEST(FuncAtUserObjective, AnOverflowInsideItStopsTheRunInTheModuleFunc) {
  ObjectiveLink link;
  link.user.function = [](ArgSupplier& args, void*) -> single {
    for (int i = 0; i <= 1; ++i) args.NEXT_ARG();
    return to_single(wide(1e38f) * 10);
  };
  try {
    FUNC_AT(1, singles({1}), link, singles({1}));
    FAIL() << "no stop";
  } catch (const FatalStop& stop) {
    EXPECT_EQ(stop.reason, StopReason::kOverflow);
    EXPECT_EQ(stop.module, Module::kFunc);
  }
}

TEST(FuncAtUserObjective, WithoutOneTheLinkedObjectiveIsCalled) {
  ObjectiveLink link;
  EXPECT_EQ(FUNC_AT(3, singles({1, 2, -1}), link, singles({10, 5, -5})), 90.71336364746094f);
}

}  // namespace
}  // namespace cutbox
