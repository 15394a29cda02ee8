// The linear maximisation on the balance plane: moves, the single-precision
// value, the early stop and the degeneracy band.
#include "search/linear_max.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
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
      {"value above LIMIT at once: no move, no balance correction", Solver::kExchangeAscent, 0.01f, 2,
       doubles({1, 0.5}), doubles({0, 0}), doubles({1, 1}), 1, 0.25f, doubles({0, 0.75}), 2, doubles({0, 0.75}), 2,
       0.375f, false},
      {"full move keeps the basis", Solver::kExchangeAscent, 0.01f, 2, doubles({1, 0}), doubles({0, 0}),
       doubles({1, 1}), 1, kNoLimit, doubles({0, 1}), 2, doubles({1, 0}), 2, 1, false},
      {"partial move hands the basis over", Solver::kExchangeAscent, 0.01f, 2, doubles({1, 0}), doubles({0, 0}),
       doubles({1, 0.5}), 0.5f, kNoLimit, doubles({0, 0.5}), 2, doubles({0.5, 0}), 1, 0.5f, false},
      {"a coordinate strictly between its bounds is never moved", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 0, 1}),
       doubles({0, 0, 0}), doubles({1, 1, 1}), 1, kNoLimit, doubles({0.5, 0, 0.5}), 1, doubles({0.5, 0, 0.5}), 1, 0.5f,
       false},
      {"a fixed coordinate stays where it is", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 5, 1}),
       doubles({0, 0.5, 0}), doubles({1, 0.5, 1}), 1, kNoLimit, doubles({0.5, 0.5, 0}), 1, doubles({0, 0.5, 0.5}), 3, 3,
       false},
      {"an improvement below a single's resolution is not taken", Solver::kExchangeAscent, 0.01f, 2,
       doubles({1, 1 + kTiny}), doubles({0, 0}), doubles({1, 1}), 1, kNoLimit, doubles({1, 0}), 2, doubles({1, 0}), 2,
       1, false},
      // The trial's terms sum exactly to 1 + 2^-24 + 2^-60, above the middle
      // between the singles 1 and 1 + 2^-23; summed in double it is the middle
      // itself, whose single is 1.
      {"a trial whose exact sum rounds above the value but whose summed value does not", Solver::kExchangeAscent, 0.01f,
       3, doubles({1, 0x1p-24 + 0x1p-60, 0}), doubles({0, 0, 0}), doubles({1, 1, 2}), 2, kNoLimit, doubles({1, 0, 1}),
       3, doubles({1, 0, 1}), 3, 1, false},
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
      {"M = 1: the balance inside the bounds", Solver::kExchangeAscent, 0.01f, 1, doubles({2}), doubles({0}),
       doubles({1}), 0.25f, kNoLimit, doubles({0}), 1, doubles({0.25}), 1, 0.5f, false},
      {"M = 1: the balance clamped to HI", Solver::kExchangeAscent, 0.01f, 1, doubles({2}), doubles({0}), doubles({1}),
       3, kNoLimit, doubles({0}), 1, doubles({1}), 1, 2, false},
      {"M = 1: the balance clamped to LO", Solver::kExchangeAscent, 0.01f, 1, doubles({2}), doubles({0}), doubles({1}),
       -1, kNoLimit, doubles({0.5}), 1, doubles({0}), 1, 0, false},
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
      {"lower band: the ascent alone stalls at 0", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 0, 1}),
       doubles({0, 0, 0}), doubles({1, 1, 1}), 1, kNoLimit, doubles({0, 1, 0}), 1, doubles({0, 1, 0}), 1, 0, false},
      {"lower band: restarted from coordinate 3", Solver::kLinearMax, 0.01f, 3, doubles({0, 0, 1}), doubles({0, 0, 0}),
       doubles({1, 1, 1}), 1, kNoLimit, doubles({0, 1, 0}), 1, doubles({0, 0, 1}), 3, 1, false},
      {"no band when DELTA2 = 0", Solver::kLinearMax, 0, 3, doubles({0, 0, 1}), doubles({0, 0, 0}), doubles({1, 1, 1}),
       1, kNoLimit, doubles({0, 1, 0}), 1, doubles({0, 1, 0}), 1, 0, false},
      {"upper band: the ascent alone stalls at -1", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 0, -1}),
       doubles({0, 0, 0}), doubles({1, 1, 1}), 2, kNoLimit, doubles({1, 0, 1}), 1, doubles({1, 0, 1}), 1, -1, false},
      {"upper band: restarted from coordinate 3", Solver::kLinearMax, 0.01f, 3, doubles({0, 0, -1}), doubles({0, 0, 0}),
       doubles({1, 1, 1}), 2, kNoLimit, doubles({1, 0, 1}), 1, doubles({1, 1, 0}), 3, 0, false},
      // The basis stands 2^-30 above its bound: the partial move it allows
      // gains less than a single's resolution.
      {"tiny room: the ascent alone stalls at 1", Solver::kExchangeAscent, 0.01f, 3, doubles({0, 0, 1}),
       doubles({0, 0, 1}), doubles({1, 1 - kTiny, 2}), 2, kNoLimit, doubles({kTiny, 1 - kTiny, 1}), 1,
       doubles({kTiny, 1 - kTiny, 1}), 1, 1, false},
      {"tiny room: the tightened bound is put back on the caller's bound", Solver::kLinearMax, 0.01f, 3,
       doubles({0, 0, 1}), doubles({0, 0, 1}), doubles({1, 1 - kTiny, 2}), 2, kNoLimit, doubles({kTiny, 1 - kTiny, 1}),
       1, doubles({0, 0, 2}), 3, 2, false},
      // VALUE is about 2^25, where a single resolves 4: the partial moves the
      // basis allows gain too little, the full move of coordinate 3 gains 8.
      // The band is open: exactly E = 0.25 from a bound is outside it.
      {"exactly E below the upper bound: no band", Solver::kLinearMax, 0.25f, 4, doubles({0, 0x1p25, 1, 0}),
       doubles({0, 1, 0, 0}), doubles({1, 1, 8, 10}), 11.75f, kNoLimit, doubles({0.75, 1, 0, 10}), 1,
       doubles({0.75, 1, 0, 10}), 1, 0x1p25f, false},
      {"exactly E above the lower bound: no band", Solver::kLinearMax, 0.25f, 4, doubles({0, 0x1p25, 1, 0}),
       doubles({0, 1, 0, 0}), doubles({1, 1, 8, 10}), 11.25f, kNoLimit, doubles({0.25, 1, 0, 10}), 1,
       doubles({0.25, 1, 0, 10}), 1, 0x1p25f, false},
  };
  for (const Case& c : cases) check(c);
}

// A trial whose sum leaves the double range, or whose value leaves the single
// range, stops the ascent with "Overflow" as summing it does, though the trial
// is worse than the current point (value 0) and would not be taken.
TEST_F(LinearMaxTest, ATrialThatOverflowsStopsTheAscent) {
  const struct {
    const char* what;
    DoubleVector CUT, LO, HI, start;
  } cases[] = {
      {"a partial sum beyond the double range", doubles({1.2e308, 0.7e308, 1.2e308}), doubles({0, 0, -2}),
       doubles({1, 1, -1}), doubles({1, 0, -1})},
      {"a value beyond the single range", doubles({0, -3e38, 3e38}), doubles({0, 0, -1}), doubles({0, 1, 0}),
       doubles({0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run;
    run.M = run.N = 3;
    run.CUT = c.CUT;
    DoubleVector x = c.start;
    std::int16_t basis = 3;
    single value = 0;
    try {
      EXCHANGE_ASCENT(run, x, basis, value, c.LO, c.HI, 0, FLT_MAX);
      ADD_FAILURE() << "expected Overflow";
    } catch (const ArithmeticFault& fault) {
      EXPECT_EQ(fault.kind, ArithmeticFaultKind::kOverflow);
    }
  }
}

// The ascent against the plain method that sums every trial point from the
// start: the same moves, the same vertex and the same value, on cuts whose
// terms cancel and whose improvements lie near a single's resolution.
TEST_F(LinearMaxTest, TheAscentMovesAsSummingEveryTrialDoes) {
  auto value_of = [](const RunState& run, const DoubleVector& x) {
    double sum = 0;
    for (int i = 1; i <= run.M; ++i) sum = to_double(wide(sum) + wide(run.CUT(i)) * wide(x(i)));
    return to_single(wide(sum));
  };
  // The plain ascent, LIMIT aside: the first improving move in index order.
  auto plain = [&](const RunState& run, DoubleVector& x, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                   const DoubleVector& HI, single TOTAL) {
    VALUE = value_of(run, x);
    for (bool moved = true; moved;) {
      moved = false;
      for (int c = 1; c <= run.M && !moved; ++c) {
        const int b = BASIS;
        const ext D = wide(HI(c)) - wide(LO(c));
        if (D == 0 || c == b || (x(c) != LO(c) && x(c) != HI(c))) continue;
        DoubleVector trial = x;
        std::int16_t trial_basis = BASIS;
        const bool up = x(c) == LO(c);
        const ext room = up ? wide(x(b)) - wide(LO(b)) : wide(HI(b)) - wide(x(b));
        if (room >= D) {
          trial(c) = up ? HI(c) : LO(c);
          trial(b) = to_double(up ? wide(x(b)) - D : wide(x(b)) + D);
        } else {
          trial(c) = to_double(up ? wide(x(c)) + room : wide(x(c)) - room);
          trial(b) = up ? LO(b) : HI(b);
          trial_basis = static_cast<std::int16_t>(c);
        }
        const single trial_value = value_of(run, trial);
        if (trial_value > VALUE) {
          x = trial;
          VALUE = trial_value;
          BASIS = trial_basis;
          moved = true;
        }
      }
    }
    double sum = TOTAL;
    for (int i = 1; i <= run.M; ++i)
      if (i != BASIS) sum = to_double(wide(sum) - wide(x(i)));
    x(BASIS) = std::min(std::max(sum, LO(BASIS)), HI(BASIS));
    VALUE = value_of(run, x);
  };

  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 8);
  };
  for (int round = 0; round < 400; ++round) {
    RunState run;
    run.M = run.N = static_cast<std::int16_t>(2 + round % 19);
    DoubleVector LO, HI, x;
    for (int i = 1; i <= run.M; ++i) {
      // Coefficients of one size with small differences (terms that cancel), or of many sizes.
      run.CUT(i) = round % 2 == 0 ? 1e6 + (next() % 64) * 0x1p-20 : std::ldexp(next() % 1000 - 500, next() % 40 - 20);
      LO(i) = next() % 50 - 25;
      HI(i) = LO(i) + next() % 4 * 0.5;
      x(i) = next() % 2 == 0 ? LO(i) : HI(i);
    }
    double total = 0;
    for (int i = 1; i <= run.M; ++i) total += x(i);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    DoubleVector expected_x = x, got_x = x;
    std::int16_t expected_basis = 1, got_basis = 1;
    single expected_value = 0, got_value = 0;
    plain(run, expected_x, expected_basis, expected_value, LO, HI, static_cast<single>(total));
    EXCHANGE_ASCENT(run, got_x, got_basis, got_value, LO, HI, static_cast<single>(total), kNoLimit);
    EXPECT_EQ(got_value, expected_value);
    EXPECT_EQ(got_basis, expected_basis);
    for (int i = 1; i <= run.M; ++i) EXPECT_EQ(got_x(i), expected_x(i)) << "coordinate " << i;
  }
}

}  // namespace
}  // namespace cutbox
