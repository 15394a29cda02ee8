// The linear maximisation on the balance plane: moves, the single-precision
// value, the early stop and the degeneracy band.
#include "search/linear_max.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::doubles;

enum class Solver { kExchangeAscent, kLinearMax };

struct Case {
  const char* what;
  Solver solver;
  single DELTA2;
  std::int16_t M;
  DoubleVector CUT, LO, HI;
  single TOTAL, LIMIT;
  DoubleVector start;
  std::int16_t start_basis;
  DoubleVector expected_x;  // not checked when only VALUE is meaningful (early stop)
  std::int16_t expected_basis;
  single expected_value;
  bool stops_early;
};

constexpr single kNoLimit = 1e38f;
// A room far below a single's resolution at 1.
constexpr double kTiny = 0x1p-30;

class LinearMaxTest : public ::testing::Test {
 protected:
  void solve(const Case& c, DoubleVector& x, std::int16_t& basis, single& value) {
    RunState run;
    run.M = c.M;
    run.N = c.M;
    run.CUT = c.CUT;
    run.DELTA2 = c.DELTA2;
    x = c.start;
    basis = c.start_basis;
    value = -1;
    if (c.solver == Solver::kExchangeAscent)
      EXCHANGE_ASCENT(run, x, basis, value, c.LO, c.HI, c.TOTAL, c.LIMIT);
    else
      LINEAR_MAX(run, x, basis, value, c.LO, c.HI, c.TOTAL, c.LIMIT);
    EXPECT_EQ(run.CUT, c.CUT) << "CUT is only read";
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.what);
    DoubleVector x;
    std::int16_t basis = 0;
    single value = 0;
    solve(c, x, basis, value);
    EXPECT_EQ(value, c.expected_value);
    if (c.stops_early) return;
    EXPECT_EQ(basis, c.expected_basis);
    for (int i = 1; i <= c.M; ++i) EXPECT_EQ(x(i), c.expected_x(i)) << "coordinate " << i;
  }
};

// Cases in which the band plays no part: both procedures agree.
TEST_F(LinearMaxTest, BothProceduresMoveAndStopAsTheExchangeRulesSay) {
  const Case cases[] = {
      {"value above LIMIT at once: no move, no balance correction", Solver::kExchangeAscent, 0.01f, 2, doubles({1, 0.5}),
       doubles({0, 0}), doubles({1, 1}), 1, 0.25f, doubles({0, 0.75}), 2, doubles({0, 0.75}), 2, 0.375f, false},
      {"full move keeps the basis", Solver::kExchangeAscent, 0.01f, 2, doubles({1, 0}), doubles({0, 0}), doubles({1, 1}), 1,
       kNoLimit, doubles({0, 1}), 2, doubles({1, 0}), 2, 1, false},
      {"partial move hands the basis over", Solver::kExchangeAscent, 0.01f, 2, doubles({1, 0}), doubles({0, 0}), doubles({1, 0.5}),
       0.5f, kNoLimit, doubles({0, 0.5}), 2, doubles({0.5, 0}), 1, 0.5f, false},
      {"a coordinate strictly between its bounds is never moved", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 0, 1}),
       doubles({0, 0, 0}), doubles({1, 1, 1}), 1, kNoLimit, doubles({0.5, 0, 0.5}), 1, doubles({0.5, 0, 0.5}), 1, 0.5f, false},
      {"a fixed coordinate stays where it is", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 5, 1}), doubles({0, 0.5, 0}),
       doubles({1, 0.5, 1}), 1, kNoLimit, doubles({0.5, 0.5, 0}), 1, doubles({0, 0.5, 0.5}), 3, 3, false},
      {"an improvement below a single's resolution is not taken", Solver::kExchangeAscent, 0.01f, 2,
       doubles({1, 1 + kTiny}), doubles({0, 0}), doubles({1, 1}), 1, kNoLimit, doubles({1, 0}), 2, doubles({1, 0}), 2, 1, false},
      {"stops after the first move that passes LIMIT",
       Solver::kExchangeAscent,
       0.01f,
       2,
       doubles({1, 0.5}),
       doubles({0, 0}),
       doubles({1, 1}),
       1,
       0.5f,
       doubles({0, 0.75}),
       2,
       {},
       0,
       0.75f,
       true},
      {"M = 1: the balance inside the bounds", Solver::kExchangeAscent, 0.01f, 1, doubles({2}), doubles({0}), doubles({1}), 0.25f,
       kNoLimit, doubles({0}), 1, doubles({0.25}), 1, 0.5f, false},
      {"M = 1: the balance clamped to HI", Solver::kExchangeAscent, 0.01f, 1, doubles({2}), doubles({0}), doubles({1}), 3, kNoLimit,
       doubles({0}), 1, doubles({1}), 1, 2, false},
      {"M = 1: the balance clamped to LO", Solver::kExchangeAscent, 0.01f, 1, doubles({2}), doubles({0}), doubles({1}), -1,
       kNoLimit, doubles({0.5}), 1, doubles({0}), 1, 0, false},
  };
  for (Solver solver : {Solver::kExchangeAscent, Solver::kLinearMax}) {
    SCOPED_TRACE(solver == Solver::kExchangeAscent ? "EXCHANGE_ASCENT" : "LINEAR_MAX");
    for (Case c : cases) {
      c.solver = solver;
      check(c);
    }
  }
}

// A basis coordinate with (almost) no room stalls the plain ascent; the band
// lets LINEAR_MAX restart from the coordinates on the same kind of bound.
TEST_F(LinearMaxTest, TheBandRestartsAStalledAscent) {
  const Case cases[] = {
      {"lower band: the ascent alone stalls at 0", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 0, 1}), doubles({0, 0, 0}),
       doubles({1, 1, 1}), 1, kNoLimit, doubles({0, 1, 0}), 1, doubles({0, 1, 0}), 1, 0, false},
      {"lower band: restarted from coordinate 3", Solver::kLinearMax, 0.01f, 3, doubles({0, 0, 1}), doubles({0, 0, 0}),
       doubles({1, 1, 1}), 1, kNoLimit, doubles({0, 1, 0}), 1, doubles({0, 0, 1}), 3, 1, false},
      {"no band when DELTA2 = 0", Solver::kLinearMax, 0, 3, doubles({0, 0, 1}), doubles({0, 0, 0}), doubles({1, 1, 1}), 1, kNoLimit,
       doubles({0, 1, 0}), 1, doubles({0, 1, 0}), 1, 0, false},
      {"upper band: the ascent alone stalls at -1", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 0, -1}), doubles({0, 0, 0}),
       doubles({1, 1, 1}), 2, kNoLimit, doubles({1, 0, 1}), 1, doubles({1, 0, 1}), 1, -1, false},
      {"upper band: restarted from coordinate 3", Solver::kLinearMax, 0.01f, 3, doubles({0, 0, -1}), doubles({0, 0, 0}),
       doubles({1, 1, 1}), 2, kNoLimit, doubles({1, 0, 1}), 1, doubles({1, 1, 0}), 3, 0, false},
      // The basis stands 2^-30 above its bound: the partial move it allows
      // gains less than a single's resolution.
      {"tiny room: the ascent alone stalls at 1", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 0, 1}), doubles({0, 0, 1}),
       doubles({1, 1 - kTiny, 2}), 2, kNoLimit, doubles({kTiny, 1 - kTiny, 1}), 1, doubles({kTiny, 1 - kTiny, 1}), 1, 1, false},
      {"tiny room: the tightened bound is put back on the caller's bound", Solver::kLinearMax, 0.01f, 3, doubles({0, 0, 1}),
       doubles({0, 0, 1}), doubles({1, 1 - kTiny, 2}), 2, kNoLimit, doubles({kTiny, 1 - kTiny, 1}), 1, doubles({0, 0, 2}), 3, 2, false},
      // VALUE is about 2^25, where a single resolves 4: the partial moves the
      // basis allows gain too little, the full move of coordinate 3 gains 8.
      // The band is open: exactly E = 0.25 from a bound is outside it.
      {"exactly E below the upper bound: no band", Solver::kLinearMax, 0.25f, 4, doubles({0, 0x1p25, 1, 0}),
       doubles({0, 1, 0, 0}), doubles({1, 1, 8, 10}), 11.75f, kNoLimit, doubles({0.75, 1, 0, 10}), 1, doubles({0.75, 1, 0, 10}), 1,
       0x1p25f, false},
      {"exactly E above the lower bound: no band", Solver::kLinearMax, 0.25f, 4, doubles({0, 0x1p25, 1, 0}),
       doubles({0, 1, 0, 0}), doubles({1, 1, 8, 10}), 11.25f, kNoLimit, doubles({0.25, 1, 0, 10}), 1, doubles({0.25, 1, 0, 10}), 1,
       0x1p25f, false},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace cutbox
