// The store helpers: where a value is rounded to its type, which ties go to
// the even neighbour, and which values are the faults "Overflow" and
// "Division by zero".  Values near a rounding boundary are written as
// hexadecimal literals, so that each case says exactly where it stands.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ios>
#include <limits>
#include <optional>

#include "base/numerics.h"

namespace cutbox {
namespace {

// Feeds tables of boundary values to the store helpers and compares each result with the literal,
// or the fault, written beside it. The loops that can meet a fault call the helper inside
// fault_of, which turns a thrown ArithmeticFault into an optional, and look at the stored value
// only where no fault is expected. Inputs are mostly literals of type ext, so that they reach the
// helper without an earlier rounding to double.
constexpr auto kOverflow = ArithmeticFaultKind::kOverflow;
constexpr auto kDivisionByZero = ArithmeticFaultKind::kDivisionByZero;
constexpr ext kInf = std::numeric_limits<ext>::infinity();
constexpr ext kNan = std::numeric_limits<ext>::quiet_NaN();

// The fault that body raises, if it raises one.
template <class Body>
std::optional<ArithmeticFaultKind> fault_of(Body body) {
  // Only ArithmeticFault is caught; another exception goes on to the test framework and fails the
  // test.
  try {
    body();
  } catch (const ArithmeticFault& fault) {
    return fault.kind;
  }
  return std::nullopt;
}

// A stored single by its bits: 0 and -0 differ, and so would a wrong rounding by one unit.
std::uint32_t bits(single v) { return std::bit_cast<std::uint32_t>(v); }

// In a row with a fault, expected is a mere filler and is not compared.
struct SingleCase {
  const char* what;
  ext value;
  single expected;  // when no fault
  std::optional<ArithmeticFaultKind> fault;
};

TEST(ToSingle, RoundsToNearestTiesToEvenAndFaultsBeyondTheRange) {
  // One unit of a single just above 1 is 0x0.000002. So 0x1.000001 lies halfway between 1 and
  // 0x1.000002 and goes to 1, whose last bit is even, while 0x1.000003 lies halfway between
  // 0x1.000002 and 0x1.000004 and goes up to the latter. At the top of the range the even
  // neighbour of 0x1.ffffffp127 is 2^128, which a single cannot hold, hence the fault.
  const SingleCase cases[] = {
      {"exact", 2.5L, 2.5f, {}},
      {"a third, rounded up", 1.0L / 3, 0x1.555556p-2f, {}},
      {"0.7, rounded down", 0.7L, 0x1.666666p-1f, {}},
      {"half a unit above 1 ties to 1", 0x1.000001p0L, 1.0f, {}},
      {"three halves above 1 tie to 1 + 2 units", 0x1.000003p0L, 0x1.000004p0f, {}},
      {"just above the tie rounds up", 0x1.0000010000001p0L, 0x1.000002p0f, {}},
      {"negative ties to even too", -0x1.000001p0L, -1.0f, {}},
      {"the largest single", 0x1.fffffep127L, 0x1.fffffep127f, {}},
      {"a quarter unit above it rounds back", 0x1.fffffe8p127L, 0x1.fffffep127f, {}},
      {"half a unit above it ties to 2^128", 0x1.ffffffp127L, 0, kOverflow},
      {"far beyond", 1e39L, 0, kOverflow},
      {"far beyond, negative", -1e39L, 0, kOverflow},
      {"infinity", kInf, 0, kOverflow},
      {"NaN", kNan, 0, kOverflow},
      {"the smallest subnormal", 0x1p-149L, 0x1p-149f, {}},
      {"below half of it flushes to 0", 0x1p-151L, 0.0f, {}},
      {"a negative underflow keeps its sign", -0x1p-151L, -0.0f, {}},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.what);
    single stored = 0;
    EXPECT_EQ(fault_of([&] { stored = to_single(c.value); }), c.fault);
    if (!c.fault) {
      // Bits are compared because -0.0f == 0.0f is true, and the negative underflow must keep its
      // sign.
      EXPECT_EQ(bits(stored), bits(c.expected));
    }
  }
}

TEST(ToDouble, RoundsToNearestTiesToEvenAndFaultsBeyondTheRange) {
  struct Case {
    const char* what;
    ext value;
    double expected;
    std::optional<ArithmeticFaultKind> fault;
  };
  // One unit of a double above 1 is 0x0.0000000000001, so a trailing 8 one digit further on is
  // exactly half a unit. 1e39 is beyond the largest single, about 3.4e38, but an ordinary double.
  const Case cases[] = {
      {"a third", 1.0L / 3, 0x1.5555555555555p-2, {}},
      {"half a unit above 1 ties to 1", 0x1.00000000000008p0L, 1.0, {}},
      {"three halves above 1 tie to 1 + 2 units", 0x1.00000000000018p0L, 0x1.0000000000002p0, {}},
      {"a single's overflow is no double's", 1e39L, 1e39, {}},
      {"the largest double", 0x1.fffffffffffffp1023L, 0x1.fffffffffffffp1023, {}},
      {"half a unit above it ties to 2^1024", 0x1.fffffffffffff8p1023L, 0, kOverflow},
      {"infinity", -kInf, 0, kOverflow},
      {"NaN", kNan, 0, kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double stored = 0;
    EXPECT_EQ(fault_of([&] { stored = to_double(c.value); }), c.fault);
    if (!c.fault) {
      // Equality is enough here: no row without a fault expects a zero, whose sign it would miss.
      EXPECT_EQ(stored, c.expected);
    }
  }
}

// The products with a zero factor are passed over; every case must give the
// bits of the extended sum stored as a double.
TEST(AddProduct, GivesTheBitsOfTheExtendedSumWithAZeroFactorToo) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double sum, a, b;
    std::optional<ArithmeticFaultKind> fault;
  };
  // The rows guard the shortcut for zero factors. Returning the sum untouched would be wrong for
  // -0 plus +0, which is +0, and for zero times infinity, which is NaN and must fault. In the last
  // row 2^1000 * 2^100 = 2^1100 still fits in ext, so the fault can only come from the store as a
  // double.
  const Case cases[] = {
      {"a product rounded once in ext, the sum once more", 1.0, 1.0 / 3, 3.0, {}},
      {"zero times a finite value leaves the sum", 0x1.8p-3, 0.0, -7.5, {}},
      {"-0 times a value leaves a negative sum", -2.5, -0.0, 3.0, {}},
      {"a -0 sum plus +0 is +0", -0.0, 0.0, 4.0, {}},
      {"a -0 sum plus -0 stays -0", -0.0, -0.0, 4.0, {}},
      {"a +0 sum plus -0 is +0", 0.0, 5.0, -0.0, {}},
      {"zero times infinity is NaN: Overflow", 1.0, 0.0, kInfinity, kOverflow},
      {"infinity times zero likewise", 1.0, -kInfinity, 0.0, kOverflow},
      {"a product beyond the double range", 1.0, 0x1p1000, 0x1p100, kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double stored = 0;
    EXPECT_EQ(fault_of([&] { stored = add_product(c.sum, c.a, c.b); }), c.fault);
    if (!c.fault) {
      // The reference value is worked out here with a plain cast, so it does not lean on the
      // helper under test or on to_double.
      const double expected = static_cast<double>(wide(c.sum) + wide(c.a) * wide(c.b));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(stored), std::bit_cast<std::uint64_t>(expected));
    }
  }
}

TEST(ToInt16, RoundsToNearestWithAnExactHalfToTheEvenNeighbour) {
  struct Case {
    ext value;
    std::int16_t expected;
    std::optional<ArithmeticFaultKind> fault;
  };
  // The two rows one unit of ext away from 2.5 show that rounding starts from the full ext value:
  // passed through a double first, both would become 2.5 and tie to 2, and the expected 3 would be
  // lost.
  const Case cases[] = {
      {3, 3, {}},
      {0.5L, 0, {}},
      {1.5L, 2, {}},
      {2.5L, 2, {}},
      {3.5L, 4, {}},
      {-0.5L, 0, {}},
      {-1.5L, -2, {}},
      {-2.5L, -2, {}},
      {0x1.3ffffffffffffffep1L, 2, {}},  // 2.5 less one unit of ext
      {0x1.4000000000000002p1L, 3, {}},  // 2.5 plus one unit of ext
      {2.9L, 3, {}},
      {-2.9L, -3, {}},
      {32767.4L, 32767, {}},
      {32767.5L, 0, kOverflow},  // ties to 32768
      {-32768.5L, -32768, {}},   // ties to -32768, which fits
      {-32768.6L, 0, kOverflow},
      {40000, 0, kOverflow},
      {kInf, 0, kOverflow},
      {kNan, 0, kOverflow},
  };
  for (const Case& c : cases) {
    // Hexadecimal output tells apart values that differ by one unit of ext and would look the same
    // in short decimals.
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.value);
    std::int16_t stored = 0;
    EXPECT_EQ(fault_of([&] { stored = to_int16(c.value); }), c.fault);
    if (!c.fault) {
      EXPECT_EQ(stored, c.expected);
    }
  }
}

TEST(Quotient, DividesInExtendedAndFaultsOnAnExactZeroDivisor) {
  struct Case {
    const char* what;
    ext a, b, expected;
    std::optional<ArithmeticFaultKind> fault;
  };
  // The divisor 2^-16000 is a nonzero ext but would be 0 as a double, so the test for zero has to
  // be made in ext. Zero by zero must be reported as a division by zero, before it can become a
  // NaN and be taken for an overflow.
  const Case cases[] = {
      {"exact", 7, 2, 3.5L, {}},
      {"kept in ext, rounded to its 64 bits", 1, 3, 0x1.5555555555555556p-2L, {}},
      {"beyond the single range is no fault here", 0x1p100L, 0x1p-100L, 0x1p200L, {}},
      {"a tiny divisor is no zero", 1, 0x1p-16000L, 0x1p16000L, {}},
      {"by zero", 1, 0, 0, kDivisionByZero},
      {"by negative zero", 1, -0.0L, 0, kDivisionByZero},
      {"zero by zero", 0, 0, 0, kDivisionByZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ext q = 0;
    EXPECT_EQ(fault_of([&] { q = quotient(c.a, c.b); }), c.fault);
    if (!c.fault) {
      EXPECT_EQ(q, c.expected);
    }
  }
}

TEST(ToWideSingle, IsTheSingleInsideTheRangeAndKeepsASinglesSignificandBeyondIt) {
  struct Case {
    const char* what;
    ext value, expected;
    std::optional<ArithmeticFaultKind> fault;
  };
  // Past the single range the value keeps 24 significant bits and only the exponent grows.
  // 0x1.0000011p200 is just over half a unit above 2^200, so it rounds up to 0x1.000002p200. The
  // tie that is an overflow in to_single gives 2^128 here, and only infinity and NaN still fault.
  const Case cases[] = {
      {"a third, as the single store", 1.0L / 3, 0x1.555556p-2L, {}},
      {"half a unit above 1 ties to 1", 0x1.000001p0L, 1, {}},
      {"the largest single", 0x1.fffffep127L, 0x1.fffffep127L, {}},
      {"half a unit above it rounds up to 2^128", 0x1.ffffffp127L, 0x1p128L, {}},
      {"beyond the range, rounded to 24 bits", 0x1.0000011p200L, 0x1.000002p200L, {}},
      {"beyond the range, a tie to even", 0x1.000003p200L, 0x1.000004p200L, {}},
      {"beyond the range, negative", -0x1.555555555p300L, -0x1.555556p300L, {}},
      {"beyond the range, exact", 0x1p16000L, 0x1p16000L, {}},
      {"an underflow as the single store", 0x1p-151L, 0, {}},
      {"infinity", kInf, 0, kOverflow},
      {"NaN", kNan, 0, kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wide_single stored = 0;
    EXPECT_EQ(fault_of([&] { stored = to_wide_single(c.value); }), c.fault);
    if (!c.fault) {
      EXPECT_EQ(stored, c.expected);
    }
  }
}

TEST(SaturatedSingle, ShowsAWideFigureBeyondTheRangeAsTheLargestSingle) {
  struct Case {
    wide_single value;
    single expected;
  };
  // 2^128 is the first wide figure past the largest single, so it marks where the clamp begins.
  // The clamp keeps the sign, and no row may fault: the call is made without fault_of.
  const Case cases[] = {
      {2.5L, 2.5f},
      {0x1.fffffep127L, 0x1.fffffep127f},
      {0x1p128L, 0x1.fffffep127f},
      {0x1p16000L, 0x1.fffffep127f},
      {-0x1p16000L, -0x1.fffffep127f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.value);
    EXPECT_EQ(bits(saturated_single(c.value)), bits(c.expected));
  }
}

}  // namespace
}  // namespace cutbox
