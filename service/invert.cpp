#include "service/invert.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/messages.h"

namespace cutbox {
namespace {

bool is_negative_zero(double w) { return std::bit_cast<std::uint64_t>(w) == std::bit_cast<std::uint64_t>(-0.0); }

// w - f * v for a zero f: w itself, but a -0 becomes +0 when f * v is -0 (the
// signs of f and v differ).  True when w is left a -0.
inline bool clear_negative_zero(double& w, bool f_negative, double v) {
  if (!is_negative_zero(w)) return false;
  if (f_negative != std::signbit(v)) {
    w = 0.0;
    return false;
  }
  return true;
}

}  // namespace

void INVERT(MessageSink& MESSAGES, MatrixRef MATRIX, MatrixRef INVERSE, std::int16_t SIZE) {
  within_module(Module::kService, [&] {
    const int n = SIZE;
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= n; ++c) INVERSE(r, c) = r == c ? 1.0 : 0.0;
    // Whether a row may hold a -0 where an elimination step writes, the only
    // place where a zero factor changes anything: unknown for a row written
    // since its last pass for a zero factor, known after it.  A row known to
    // hold none is passed over whole.
    std::array<bool, kMaxExactVariables + 1> negative_zero{};
    assert(n < static_cast<int>(negative_zero.size()));
    negative_zero.fill(true);

    for (int i = 1; i <= n; ++i) {
      // The first non-zero element from the diagonal down is the pivot, however
      // small: a nearly singular block gives a large inverse, not a message.
      int j = i;
      while (j <= n && !(std::fabs(MATRIX(j, i)) > 0)) ++j;
      if (j > n) {
        MESSAGES.message(kDegeneration);
        MESSAGES.line("");
        continue;
      }
      if (j != i) {
        for (int c = 1; c <= n; ++c) {
          std::swap(MATRIX(i, c), MATRIX(j, c));
          std::swap(INVERSE(i, c), INVERSE(j, c));
        }
        std::swap(negative_zero[i], negative_zero[j]);
      }

      const double p = to_double(1.0L / wide(MATRIX(i, i)));
      for (int c = 1; c <= n; ++c) INVERSE(i, c) = to_double(wide(INVERSE(i, c)) * wide(p));
      // The pivot itself and the columns already reduced keep their values.
      for (int c = n; c >= i + 1; --c) MATRIX(i, c) = to_double(wide(MATRIX(i, c)) * wide(p));
      negative_zero[i] = true;

      for (int l = 1; l <= n; ++l) {
        if (l == i) continue;
        const double f = MATRIX(l, i);
        if (f == 0) {
          // The edge matrices are sparse (an edge moves two coordinates), so
          // most factors are zero.  Subtracting 0 * v leaves every element as
          // it is, except that -0 - (-0) is +0: only that sign is set here.
          if (!negative_zero[l]) continue;
          const bool f_negative = std::signbit(f);
          bool left = false;
          for (int c = 1; c <= n; ++c) left |= clear_negative_zero(INVERSE(l, c), f_negative, INVERSE(i, c));
          for (int c = n; c >= i + 1; --c) left |= clear_negative_zero(MATRIX(l, c), f_negative, MATRIX(i, c));
          negative_zero[l] = left;
          continue;
        }
        for (int c = 1; c <= n; ++c) INVERSE(l, c) = to_double(wide(INVERSE(l, c)) - wide(f) * wide(INVERSE(i, c)));
        for (int c = n; c >= i + 1; --c) MATRIX(l, c) = to_double(wide(MATRIX(l, c)) - wide(f) * wide(MATRIX(i, c)));
        negative_zero[l] = true;
      }
    }
  });
}

double BLOCK_NORM(ConstMatrixRef MATRIX, std::int16_t ROW1, std::int16_t ROW2, std::int16_t COL1, std::int16_t COL2) {
  return within_module(Module::kService, [&] {
    // Each partial sum stored as a double.  A column of an edge matrix has
    // one or two non-zeros: the zeros add nothing.
    double sum = 0;
    for (int r = ROW1; r <= ROW2; ++r)
      for (int c = COL1; c <= COL2; ++c) sum = add_product(sum, MATRIX(r, c), MATRIX(r, c));
    return to_double(std::sqrt(wide(sum)));
  });
}

}  // namespace cutbox
