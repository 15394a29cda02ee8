// Precision roles of the program's arithmetic and the rounding points.
//
// Points, bounds, objective values and counters are single precision; the
// relative boxes, the cut and the matrices are double; every expression is
// evaluated in extended precision (x87 80-bit long double) and rounded to the
// type of the variable only when it is stored.  Each store is a visible call
// of one of the helpers below, so the rounding points can be read off the code.
//
// A stored value that leaves its type's range is the arithmetic fault
// "Overflow"; a division by an exact zero is "Division by zero".  Both end the
// run through the fatal stop (the exception below, caught only at the top).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace cutbox {

using single = float;
using ext = long double;

static_assert(std::numeric_limits<ext>::digits == 64,
              "extended intermediates need the 64-bit significand of x87 long double");
static_assert(std::numeric_limits<single>::is_iec559 && std::numeric_limits<double>::is_iec559);

// The faults that the arithmetic itself can raise.
enum class ArithmeticFaultKind : std::uint8_t { kOverflow, kDivisionByZero, kIllegalFunctionCall };

// Thrown by the store helpers; the module boundary (objective, service
// routines, main program) turns it into the fatal stop with its module name.
struct ArithmeticFault {
  ArithmeticFaultKind kind;
  // Which call gave the fault and where, when the one that raises it knows
  // ("cutbox_objective returned nan at x = (5.5, 2, 0)"); a note of the run.
  std::string origin{};
};

// Out of line and cold: the store helpers below stay small in the loops
// they sit in.
[[noreturn, gnu::cold, gnu::noinline]] inline void raise_fault(ArithmeticFaultKind kind) {
  throw ArithmeticFault{kind};
}
[[noreturn, gnu::cold, gnu::noinline]] inline void raise_fault(ArithmeticFaultKind kind, std::string origin) {
  throw ArithmeticFault{kind, std::move(origin)};
}

// Round an extended value to single on store; leaving the single range is "Overflow".
inline single to_single(ext v) {
  const single s = static_cast<single>(v);
  if (!(std::fabs(s) <= FLT_MAX)) raise_fault(ArithmeticFaultKind::kOverflow);
  return s;
}

// Round an extended value to double on store; leaving the double range is "Overflow".
inline double to_double(ext v) {
  const double d = static_cast<double>(v);
  if (!(std::fabs(d) <= DBL_MAX)) raise_fault(ArithmeticFaultKind::kOverflow);
  return d;
}

// Extended quotient a / b; an exact zero divisor is "Division by zero".
inline ext quotient(ext a, ext b) {
  if (b == 0) raise_fault(ArithmeticFaultKind::kDivisionByZero);
  return a / b;
}

// Real to 16-bit integer: nearest, an exact half to the even neighbour; a value
// outside -32768..32767 is "Overflow".
inline std::int16_t to_int16(ext v) {
  const ext r = std::nearbyintl(v);  // default rounding mode: to nearest, ties to even
  if (!(r >= -32768.0L && r <= 32767.0L)) raise_fault(ArithmeticFaultKind::kOverflow);
  return static_cast<std::int16_t>(r);
}

// A figure that is a single wherever it fits the single range and goes on
// with a single's 24-bit significand beyond it (held in an ext).  The volumes
// of the progress display use it: their products over twenty coordinates can
// pass the single range without being wrong, and must not end the run.
using wide_single = ext;

// Rounds to single precision; beyond the single range keeps the significand
// rounding of a single and the exponent range of ext.  Underflow behaves as
// the single store does.
inline wide_single to_wide_single(ext v) {
  const single s = static_cast<single>(v);
  if (std::fabs(s) <= FLT_MAX) return s;
  if (!std::isfinite(v)) raise_fault(ArithmeticFaultKind::kOverflow);
  int exponent = 0;
  const ext fraction = std::frexp(v, &exponent);  // 0.5 <= |fraction| < 1
  return std::ldexp(static_cast<ext>(static_cast<single>(fraction)), exponent);
}

// A wide figure shown as a single: beyond the single range it shows the largest single.
inline single saturated_single(wide_single v) {
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<single>(v);
}

// Widen a stored value into an extended intermediate.
constexpr ext wide(single v) { return static_cast<ext>(v); }
constexpr ext wide(double v) { return static_cast<ext>(v); }
constexpr ext wide(int v) { return static_cast<ext>(v); }
constexpr ext wide(ext v) { return v; }

// SUM + A * B in extended precision, stored as a double; SUM is a stored
// double.  Where a factor is a zero and the other finite the product is a
// zero, and adding it to a sum that is not itself a zero leaves the sum as
// it is in any precision: a chain of partial sums passes over the term
// without the trip through the x87 stack and memory.  A zero sum takes the
// full path, for the sign rule of -0 + +0, and so does zero times an
// infinity (NaN, the fault of the store).
inline double add_product(double sum, double a, double b) {
  if (sum != 0 && (a == 0 || b == 0) && std::isfinite(a) && std::isfinite(b)) return sum;
  return to_double(wide(sum) + wide(a) * wide(b));
}

}  // namespace cutbox
