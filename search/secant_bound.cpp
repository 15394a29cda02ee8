#include "search/secant_bound.h"

#include <algorithm>
#include <cmath>

namespace cutbox {

// The slack of the bound.  A vertex of the node is a point whose coordinates
// other than b stand on their ends, with b's value Y(b) the rounded rest of
// the balance: it misses TOTAL by at most closing_error.  Its term values are
// exact at the ends; b's term, evaluated at x(b) = Y(b) / K(b) rounded, lies
// below the secant through its interval's ends, up to the rounding of the
// three term values (term_rounding) and the distance between x(b) K(b) and
// Y(b), and between the interval's ends and their unscaled values
// (abscissa_error, in scaled units).  Moving the balance, or b, by d moves the
// greatest secant sum by at most d times the steepest slope taking part.  The
// sums here are in ext: 2^-60 of their magnitudes, M times over, covers them.
void secant_max(const SecantProblem& p, const std::vector<Place>& place, const ClosingInterval& closing,
                SecantMax& out) {
  out.place = place;
  out.feasible = false;
  out.stop = 0;
  ext base = 0, value = 0, room = 0, size = 0;
  for (int i = 1; i <= p.M; ++i) {
    const std::size_t e = static_cast<std::size_t>(i - 1);
    if (i == closing.b) {
      base += closing.lo;
      value += closing.value_lo;
      room += closing.hi - closing.lo;
      size += std::fabs(closing.value_lo) + std::fabs(closing.value_hi);
      continue;
    }
    const bool high = place[e] == Place::kHigh;
    base += wide(high ? p.HI[e] : p.LO[e]);
    value += high ? p.value_hi[e] : p.value_lo[e];
    size += std::fabs(p.value_lo[e]) + std::fabs(p.value_hi[e]);
    if (place[e] == Place::kFree) room += wide(p.HI[e]) - wide(p.LO[e]);
  }
  const ext T = wide(p.TOTAL);
  if (T < base - p.closing_error || T > base + room + p.closing_error) return;
  out.feasible = true;
  const ext need = std::clamp(T - base, ext{0}, room);

  ext filled = 0;
  int last = 0, first = 0;
  bool stopped = false;
  // Raises coordinate i by its width, or by what is left of the balance.
  const auto raise = [&](int i, ext lo, ext width, ext slope) {
    if (first == 0) first = i;
    if (filled + width <= need) {
      filled += width;
      value += slope * width;
      last = i;
      out.place[static_cast<std::size_t>(i - 1)] = Place::kHigh;
      return;
    }
    const ext amount = need - filled;
    value += slope * amount;
    stopped = true;
    out.stop = i;
    out.stop_value = lo + amount;
  };
  const ext closing_slope = closing.slope();
  bool closing_raised = closing.b == 0;
  for (const int i : p.by_slope) {
    const std::size_t e = static_cast<std::size_t>(i - 1);
    if (!closing_raised && closing_slope > p.slope[e]) {
      closing_raised = true;
      raise(closing.b, closing.lo, closing.hi - closing.lo, closing_slope);
      if (stopped) break;
    }
    if (i == closing.b || place[e] != Place::kFree) continue;
    raise(i, wide(p.LO[e]), wide(p.HI[e]) - wide(p.LO[e]), p.slope[e]);
    if (stopped) break;
  }
  if (!stopped && !closing_raised) raise(closing.b, closing.lo, closing.hi - closing.lo, closing_slope);
  if (!stopped) {
    out.stop = last != 0 ? last : first;
    if (out.stop != 0) {
      const std::size_t e = static_cast<std::size_t>(out.stop - 1);
      out.stop_value =
          out.stop == closing.b ? (last != 0 ? closing.hi : closing.lo) : wide(last != 0 ? p.HI[e] : p.LO[e]);
    }
  }
  const ext steepest = std::max(p.steepest, std::fabs(closing_slope));
  out.bound = value + (p.closing_error + p.abscissa_error) * steepest + p.term_rounding +
              0x1p-60L * static_cast<ext>(p.M + 1) * (size + std::fabs(value));
}

}  // namespace cutbox
