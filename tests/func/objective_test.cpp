// The test objective and its argument supplier.
#include <gtest/gtest.h>

#include "func/func_at.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::singles;

TEST(NextArg, HandsOutCountThenCoordinatesThenStartsAgain) {
  const SingleVector ARG = singles({1, 2, 3});
  std::int16_t cursor = 0;
  ArgSupplier args(3, ARG, cursor);
  // Four calls make one round for n = 3: the count 3, then 1, 2, 3. The fifth starts over with the
  // count, which leaves the cursor at 1.
  for (single expected : {3.0f, 1.0f, 2.0f, 3.0f, 3.0f}) EXPECT_EQ(args.NEXT_ARG(), expected);
  EXPECT_EQ(cursor, 1);
}

struct ObjectiveCase {
  const char* what;
  std::int16_t n;
  // Scaled coordinates, each divided by its coefficient in k before the objective sees it: (10, 5,
  // -5) with K = (1, 2, -1) becomes x = (10, 2.5, 5).
  SingleVector y;
  SingleVector k;
  single expected;
};

TEST(FuncAt, EvaluatesTheTestObjectiveAtTheUnscaledPoint) {
  const ObjectiveCase cases[] = {
      {"worked example, K = (1, 2, -1)", 3, singles({10, 5, -5}), singles({1, 2, -1}), 90.71336364746094f},
      {"origin", 5, singles({0, 0, 0, 0, 0}), singles({1, 1, 1, 1, 1}), 0.0f},
      {"n = 1 gives x + x^2", 1, singles({3}), singles({1}), 12.0f},
      {"negative coordinate, n = 1", 1, singles({-1}), singles({1}), 0.0f},
  };
  for (const ObjectiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new link for each case, so that the evaluation count below starts from zero.
    ObjectiveLink link;
    EXPECT_EQ(FUNC_AT(c.n, c.k, link, c.y), c.expected);
    EXPECT_EQ(link.ARG_CURSOR, 0) << "the supplier is back at its start";
    EXPECT_EQ(link.evaluations, 1u);
  }
}

TEST(FuncAt, SameValueTwiceForTheSamePoint) {
  ObjectiveLink link;
  const SingleVector y = singles({1.5f, -2.25f, 7, 0.125f}), k = singles({1, 1, 1, 1});
  const single first = FUNC_AT(4, k, link, y);
  // Both calls share one link, so a cursor left off its start by the first would shift the
  // arguments of the second.
  EXPECT_EQ(FUNC_AT(4, k, link, y), first);
}

}  // namespace
}  // namespace cutbox
