// The service routines: Gauss-Jordan inversion with its pivot rule, row
// exchange and degeneration message, and the block norm.
#include "service/invert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "tests/support/recording_display.h"

namespace cutbox {
namespace {

using Rows = std::vector<std::vector<double>>;
using ProgramMatrix = Matrix<19, 19>;

// Rows counts from zero while Matrix counts from one, so rows[0][0] lands in m(1, 1). Elements the
// rows don't list keep the value they had, and the rows must fit within R by C.
template <int R, int C>
void load(Matrix<R, C>& m, const Rows& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) m(static_cast<int>(r + 1), static_cast<int>(c + 1)) = rows[r][c];
}

// Compares only the listed elements, exactly and without a tolerance, so the expected values must
// be what the arithmetic yields to the last bit.
template <int R, int C>
void expect_block(const Matrix<R, C>& m, const Rows& rows, const char* name) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      EXPECT_EQ(m(static_cast<int>(r + 1), static_cast<int>(c + 1)), rows[r][c])
          << name << "(" << r + 1 << ", " << c + 1 << ")";
}

using testing::RecordingSink;
using testing::Written;

// Each degenerate column writes the message "degeneration" and then an empty
// line, and nothing else is written.
void expect_degenerations(const RecordingSink& messages, int count) {
  std::vector<Written> expected;
  for (int k = 0; k < count; ++k) {
    expected.push_back({true, "degeneration"});
    expected.push_back({false, ""});
  }
  // Comparing the whole sequence also catches extra or reordered writes; a count of 0 demands that
  // nothing was written.
  EXPECT_EQ(messages.written, expected);
}

// One inversion: the order of the block is the number of rows in matrix, and both results are
// checked over that block.
struct InvertCase {
  const char* what;
  Rows matrix;
  Rows expected_inverse;
  Rows expected_matrix;  // what the reduction leaves behind
  int degenerations;
};

TEST(Invert, ReducesTheLeadingBlockAndReportsEachColumnWithoutAPivot) {
  // Eliminated elements are not cleared, so expected_matrix isn't an identity. For {{1, 2}, {3,
  // 4}} the pivot 1 turns 4 into 4 - 3 * 2 = -2, while the 3 and the 2 stay in place. For {{1, 2},
  // {2, 4}} the second pivot becomes 4 - 2 * 2 = 0: that column is skipped, and INVERSE keeps the
  // {-2, 1} row from the first step.
  const InvertCase cases[] = {
      {"1 by 1", {{4}}, {{0.25}}, {{4}}, 0},
      {"1 by 1 zero: degeneration, INVERSE stays 1", {{0}}, {{1}}, {{0}}, 1},
      {"identity: no exchange",
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       0},
      {"zero diagonal: rows exchanged in both matrices", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}, 0},
      {"a non-zero diagonal is kept as pivot even below a larger element",
       {{1, 2}, {3, 4}},
       {{-2, 1}, {1.5, -0.5}},
       {{1, 2}, {3, -2}},
       0},
      {"singular: the second column finds no pivot", {{1, 2}, {2, 4}}, {{1, 0}, {-2, 1}}, {{1, 2}, {2, 0}}, 1},
      {"zero matrix: every column degenerate", {{0, 0}, {0, 0}}, {{1, 0}, {0, 1}}, {{0, 0}, {0, 0}}, 2},
      // The exchange in column 2 moves the stored factors of column 1 too.
      {"exchange at a later column",
       {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
       {{0, 1, -1}, {1, -1, 1}, {-1, 1, 0}},
       {{1, 1, -1}, {0, 1, 1}, {1, 0, 1}},
       0},
  };
  for (const InvertCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramMatrix MATRIX, INVERSE;
    load(MATRIX, c.matrix);
    // A fresh sink for each case keeps the messages of one case out of the next one's count.
    RecordingSink messages;
    INVERT(messages, MATRIX, INVERSE, static_cast<std::int16_t>(c.matrix.size()));
    expect_block(INVERSE, c.expected_inverse, "INVERSE");
    expect_block(MATRIX, c.expected_matrix, "MATRIX");
    expect_degenerations(messages, c.degenerations);
  }
}

TEST(Invert, SizeZeroChangesNothingAndWritesNothing) {
  ProgramMatrix MATRIX, INVERSE;
  load(MATRIX, {{5, 6}, {7, 8}});
  // Non-zero values that differ from an identity, so that even setting up INVERSE would show as a
  // change.
  load(INVERSE, {{9, 9}, {9, 9}});
  const ProgramMatrix matrix_before = MATRIX, inverse_before = INVERSE;
  RecordingSink messages;
  INVERT(messages, MATRIX, INVERSE, 0);
  EXPECT_EQ(MATRIX, matrix_before);
  EXPECT_EQ(INVERSE, inverse_before);
  expect_degenerations(messages, 0);
}

// Each matrix is addressed through its own column length; nothing outside
// the leading block is touched.
TEST(Invert, MatricesDeclaredLargerThanTheBlockKeepEverythingOutsideIt) {
  // The two shapes differ from each other and from the block, so stepping through one matrix with
  // the other's column length would hit wrong elements.
  Matrix<3, 4> MATRIX;
  Matrix<5, 2> INVERSE;
  load(MATRIX, {{1, 2, 7, 7}, {3, 4, 7, 7}, {7, 7, 7, 7}});
  // The 8s inside the leading block must not influence the result: INVERT sets up that part of
  // INVERSE itself. Those outside must survive.
  load(INVERSE, {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}});
  RecordingSink messages;
  INVERT(messages, MATRIX, INVERSE, 2);
  expect_block(MATRIX, {{1, 2, 7, 7}, {3, -2, 7, 7}, {7, 7, 7, 7}}, "MATRIX");
  expect_block(INVERSE, {{-2, 1}, {1.5, -0.5}, {8, 8}, {8, 8}, {8, 8}}, "INVERSE");
  expect_degenerations(messages, 0);
}

// The reciprocal of 1e-310 is 1e310, above the largest double of about 1.8e308.
TEST(Invert, OverflowingReciprocalOfATinyPivotStopsTheModuleService) {
  ProgramMatrix MATRIX, INVERSE;
  MATRIX(1, 1) = 1e-310;  // accepted as a pivot: it is not zero
  RecordingSink messages;
  try {
    INVERT(messages, MATRIX, INVERSE, 1);
    // Without this the test would pass when INVERT returns normally, since the checks below run
    // only in the handler.
    ADD_FAILURE() << "no stop";
  } catch (const FatalStop& stop) {
    EXPECT_EQ(stop.reason, StopReason::kOverflow);
    EXPECT_EQ(stop.module, Module::kService);
  }
}

// The elimination without anything passed over: every row, every column,
// w - f * v in ext stored as a double, the same pivot rule.
void full_elimination(ProgramMatrix& MATRIX, ProgramMatrix& INVERSE, int n) {
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) INVERSE(r, c) = r == c ? 1.0 : 0.0;
  for (int i = 1; i <= n; ++i) {
    int j = i;
    while (j <= n && !(std::fabs(MATRIX(j, i)) > 0)) ++j;
    if (j > n) continue;
    for (int c = 1; c <= n; ++c) {
      std::swap(MATRIX(i, c), MATRIX(j, c));
      std::swap(INVERSE(i, c), INVERSE(j, c));
    }
    const double p = to_double(1.0L / wide(MATRIX(i, i)));
    for (int c = 1; c <= n; ++c) INVERSE(i, c) = to_double(wide(INVERSE(i, c)) * wide(p));
    for (int c = n; c >= i + 1; --c) MATRIX(i, c) = to_double(wide(MATRIX(i, c)) * wide(p));
    for (int l = 1; l <= n; ++l) {
      if (l == i) continue;
      const double f = MATRIX(l, i);
      for (int c = 1; c <= n; ++c) INVERSE(l, c) = to_double(wide(INVERSE(l, c)) - wide(f) * wide(INVERSE(i, c)));
      for (int c = n; c >= i + 1; --c) MATRIX(l, c) = to_double(wide(MATRIX(l, c)) - wide(f) * wide(MATRIX(i, c)));
    }
  }
}

// Edge matrices are nearly signed permutations: the rows with a zero factor
// are passed over, and only the sign of a zero can change there.  Random
// such matrices, with signed zeros, a few other non-zeros and singular ones
// among them, must leave every bit of both matrices as the full elimination.
TEST(Invert, SparseSignedMatricesGiveTheBitsOfTheFullElimination) {
  std::uint64_t state = 20270102;
  const auto next = [&state] {
    state = state * 6364136223846793005U + 1442695040888963407U;
    return static_cast<int>(state >> 33);
  };
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 1 + trial % 19;
    ProgramMatrix source;
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r <= n; ++r) source(r, c) = next() % 2 == 0 ? 0.0 : -0.0;
    for (int c = 1; c <= n; ++c) {
      const int r = 1 + next() % n;
      source(r, c) = next() % 2 == 0 ? 1.0 : -1.0;
      if (next() % 3 == 0) source(1 + next() % n, c) = (next() % 200 - 100) / 8.0;  // may be a zero of either sign
    }
    ProgramMatrix MATRIX = source, INVERSE, matrix = source, inverse;
    RecordingSink messages;
    INVERT(messages, MATRIX, INVERSE, static_cast<std::int16_t>(n));
    full_elimination(matrix, inverse, n);
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= n; ++c) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(INVERSE(r, c)), std::bit_cast<std::uint64_t>(inverse(r, c)))
            << "INVERSE(" << r << ", " << c << ")";
        EXPECT_EQ(std::bit_cast<std::uint64_t>(MATRIX(r, c)), std::bit_cast<std::uint64_t>(matrix(r, c)))
            << "MATRIX(" << r << ", " << c << ")";
      }
  }
}

// The bounds count from one and include both ends; an upper bound below its lower one selects
// nothing.
struct NormCase {
  const char* what;
  std::int16_t ROW1, ROW2, COL1, COL2;
  double expected;
};

TEST(BlockNorm, SumsTheSquaresOfTheBlockThroughItsOwnColumnLength) {
  // Column length 3: element (r, c) of a 3 by 4 matrix.
  Matrix<3, 4> MATRIX;
  load(MATRIX, {{1, -3, 0, 2}, {1, -4, 12, 0}, {5, 0, 0, 9}});
  // The rectangular block takes -3, 0, -4 and 12: 9 + 0 + 16 + 144 = 169, whose root is 13.
  const NormCase cases[] = {
      {"ROW2 < ROW1 is empty", 2, 1, 1, 4, 0},
      {"COL2 < COL1 is empty", 1, 3, 3, 2, 0},
      {"one negative element gives its absolute value", 1, 1, 2, 2, 3},
      {"negative elements contribute their squares", 1, 2, 2, 2, 5},
      {"a row block", 2, 2, 2, 3, 12.649110640673518},  // sqrt(160)
      {"a rectangular block", 1, 2, 2, 3, 13},
      {"the last column", 1, 3, 4, 4, 9.219544457292887},  // sqrt(85)
      {"sqrt(2) rounded to double", 1, 2, 1, 1, 1.4142135623730951},
  };
  for (const NormCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact equality works here because the sums of squares are small whole numbers, held exactly;
    // only the root is rounded.
    EXPECT_EQ(BLOCK_NORM(MATRIX, c.ROW1, c.ROW2, c.COL1, c.COL2), c.expected);
  }
}

TEST(BlockNorm, OverflowingSumStopsTheModuleService) {
  ProgramMatrix MATRIX;
  // The square, 1e400, is out of range although the norm itself, 1e200, would fit in a double.
  MATRIX(1, 1) = 1e200;
  try {
    BLOCK_NORM(MATRIX, 1, 1, 1, 1);
    ADD_FAILURE() << "no stop";
  } catch (const FatalStop& stop) {
    EXPECT_EQ(stop.reason, StopReason::kOverflow);
    EXPECT_EQ(stop.module, Module::kService);
  }
}

}  // namespace
}  // namespace cutbox
