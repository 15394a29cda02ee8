#include "search/linear_max.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "search/close_balance.h"

namespace cutbox {
namespace {

// CUT . X summed in double precision in index order, each partial sum stored
// as a double, the total rounded to single: values are compared as singles,
// so an improvement below a single's resolution is not taken.
single value_of(const RunState& run, const DoubleVector& X) {
  double sum = 0;
  for (int i = 1; i <= run.M; ++i) sum = to_double(wide(sum) + wide(run.CUT(i)) * wide(X(i)));
  return to_single(wide(sum));
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The value of the current point of the ascent, known as the partial sums of
// value_of where they have been formed and as an estimate of the exact sum
// everywhere.  partial_[k] is the sum after the terms 1..k, valid up to
// VALID.  A trial point differs from the current one in two coordinates only:
// most trials are decided from the estimate and its error bounds, which show
// that the trial's value is certainly greater, or certainly not greater; only
// the others form their sums, starting from the partial sum before the first
// changed coordinate and repeating the same additions from there (the same
// bits as summing the trial point from the start).
class PartialSums {
  // Below this sum of magnitudes neither the sums nor their single values overflow.
  static constexpr ext kNoOverflow = 1e37L;

 public:
  enum class Verdict : std::uint8_t { kBetter, kNotBetter, kUnsure };

  // The start point: known by its estimate alone, its partial sums formed
  // when an exact value needs them (a move taken first spares those past the
  // first coordinate it changes).  The estimate, summed in double in the
  // parts of measure(), is within (M + 4) 2^-52 times the sum of magnitudes
  // of the exact sum; low() .. high() add the bound of the summation as
  // judge() does.  Where a partial sum could overflow they are formed at
  // once, so that the fault comes where it came.
  void sum_point(const RunState& run, const DoubleVector& X) {
    const ext estimate = measure(run, X);
    valid_ = 0;
    if (!(magnitude_ < kNoOverflow)) {
      exact(run, X);
      return;
    }
    estimate_ = estimate;
    spread_ = wide(run.M + 4) * magnitude_ * 0x1p-52L + 0x1p-1000L;
    const ext error = wide(run.M + 2) * magnitude_ * 0x1p-52L + 0x1p-1000L;
    low_ = static_cast<single>(estimate_ - (spread_ + error));
    high_ = static_cast<single>(estimate_ + (spread_ + error));
  }

  // The value of the current point as the bounds low() .. high() of it; they
  // are equal once it is known.
  single low() const { return low_; }
  single high() const { return high_; }

  // The value of the current point, its remaining partial sums formed.
  single exact(const RunState& run, const DoubleVector& X) {
    if (valid_ < run.M) {
      double sum = partial_[valid_];
      for (int i = valid_ + 1; i <= run.M; ++i)
        partial_[i] = sum = to_double(wide(sum) + wide(run.CUT(i)) * wide(X(i)));
      valid_ = run.M;
      settle(run);
    }
    return low_;
  }

  // At least the sum of the magnitudes of the current point's terms, in double.
  double magnitude_bound() const { return magnitude_double_; }

  // Whether X with X(c) = xc and X(b) = xb has a greater value, as far as the
  // estimate tells.  Each summed value differs from the exact sum of its terms
  // by less than (M + 1) 2^-52 times the sum of the terms' magnitudes (every
  // partial sum is rounded to ext and then to double), and the rounding to
  // single keeps the order; the bound counts M + 2 for the roundings of the
  // change and of the estimate.  A change of the exact sum below minus the
  // bounds of both points leaves the trial's sum below the current one
  // whatever the estimate.  Only where no partial sum of the trial can pass
  // the single range: a trial whose value overflows must still stop the run
  // as it would.
  Verdict judge(const RunState& run, const DoubleVector& X, int c, double xc, int b, double xb) {
    // Most trials are far below: the same test in double first, its margin
    // widened for the roundings of the change and of the bound in double
    // (each within 2^-50 times the bound).  An overflow in it, or a NaN,
    // passes the trial on to the test below.
    const double quick_bound = magnitude_double_ + std::fabs(run.CUT(c) * xc) + std::fabs(run.CUT(b) * xb);
    const double quick_change = run.CUT(c) * (xc - X(c)) + run.CUT(b) * (xb - X(b));
    if (quick_bound < static_cast<double>(kNoOverflow) &&
        quick_change < -(static_cast<double>(2 * run.M + 6) * quick_bound * 0x1p-52 + 0x1p-998))
      return Verdict::kNotBetter;
    const ext cut_c = wide(run.CUT(c)), cut_b = wide(run.CUT(b));
    const ext change = cut_c * (wide(xc) - wide(X(c))) + cut_b * (wide(xb) - wide(X(b)));
    // At least the sum of magnitudes of either point.
    trial_bound_ = magnitude_ + std::fabs(cut_c * wide(xc)) + std::fabs(cut_b * wide(xb));
    if (!(trial_bound_ < kNoOverflow)) return Verdict::kUnsure;
    // The last term covers the absolute error of subnormal partial sums.
    const ext error = wide(run.M + 2) * trial_bound_ * 0x1p-52L + 0x1p-1000L;
    if (change < -2 * error) return Verdict::kNotBetter;
    trial_estimate_ = estimate_ + change;
    trial_low_ = static_cast<single>(trial_estimate_ - (spread_ + error));
    trial_high_ = static_cast<single>(trial_estimate_ + (spread_ + error));
    if (trial_low_ > high_) return Verdict::kBetter;
    if (trial_high_ <= low_) return Verdict::kNotBetter;
    return Verdict::kUnsure;
  }
  // The judged trial (kBetter) became the current point X; its sums are
  // formed when needed.
  void take_judged(const RunState& run, const DoubleVector& X, int c, int b) {
    const int first = c < b ? c : b;
    if (valid_ >= first) valid_ = first - 1;
    estimate_ = trial_estimate_;
    spread_ += trial_bound_ * 0x1p-56L;  // the roundings of the change and of the estimate
    low_ = trial_low_;
    high_ = trial_high_;
    // The trial's bound holds for the new point too (the terms of c and b
    // added, their old ones not taken off), so the sum of magnitudes is
    // formed again only once that bound has doubled.
    if (trial_bound_ <= 2 * measured_) {
      magnitude_ = trial_bound_ * (1 + 0x1p-45L);
      magnitude_double_ = static_cast<double>(magnitude_ * (1 + 0x1p-45L));
    } else {
      measure(run, X);
    }
  }

  // value_of of X with X(c) = xc and X(b) = xb; the current point's sums are
  // formed (exact()).
  single trial(const RunState& run, const DoubleVector& X, int c, double xc, int b, double xb) {
    first_ = c < b ? c : b;
    const int second = c < b ? b : c;
    const double x_first = c < b ? xc : xb;
    const double x_second = c < b ? xb : xc;
    double sum = trial_[first_] = to_double(wide(partial_[first_ - 1]) + wide(run.CUT(first_)) * wide(x_first));
    for (int i = first_ + 1; i < second; ++i) trial_[i] = sum = to_double(wide(sum) + wide(run.CUT(i)) * wide(X(i)));
    trial_[second] = sum = to_double(wide(sum) + wide(run.CUT(second)) * wide(x_second));
    for (int i = second + 1; i <= run.M; ++i) trial_[i] = sum = to_double(wide(sum) + wide(run.CUT(i)) * wide(X(i)));
    return to_single(wide(sum));
  }
  // The last trial became the current point.
  void accept_trial(const RunState& run, const DoubleVector& X) {
    for (int i = first_; i <= run.M; ++i) partial_[i] = trial_[i];
    measure(run, X);
    settle(run);
  }
  // X(k) alone changed.
  void changed(int k) {
    if (valid_ >= k) valid_ = k - 1;
  }

 private:
  // At least the sum of the magnitudes of the current point's terms.  It only
  // bounds errors, so it is summed in double in four independent parts; the
  // factor covers the at most ten roundings behind each part.  Returns the
  // terms' sum, formed the same way.
  ext measure(const RunState& run, const DoubleVector& X) {
    std::array<double, 4> part{}, signed_part{};
    for (int i = 1; i <= run.M; ++i) {
      const double term = run.CUT(i) * X(i);
      part[static_cast<std::size_t>(i % 4)] += std::fabs(term);
      signed_part[static_cast<std::size_t>(i % 4)] += term;
    }
    magnitude_ = ((wide(part[0]) + wide(part[1])) + (wide(part[2]) + wide(part[3]))) * (1 + 0x1p-45L);
    magnitude_double_ = static_cast<double>(magnitude_ * (1 + 0x1p-45L));
    measured_ = magnitude_;
    return (wide(signed_part[0]) + wide(signed_part[1])) + (wide(signed_part[2]) + wide(signed_part[3]));
  }
  // All partial sums formed: the estimate is the summed value.
  void settle(const RunState& run) {
    estimate_ = partial_[run.M];
    spread_ = wide(run.M + 1) * magnitude_ * 0x1p-52L + 0x1p-1000L;
    low_ = high_ = to_single(wide(partial_[run.M]));
  }

  std::array<double, kMaxVariables + 1> partial_{};
  std::array<double, kMaxVariables + 1> trial_{};
  int valid_ = 0;
  int first_ = 1;
  ext magnitude_ = 0;
  ext measured_ = 0;             // magnitude_ when last formed from the terms
  double magnitude_double_ = 0;  // magnitude_, rounded up
  // The exact sum of the current point's terms lies within spread_ of estimate_.
  ext estimate_ = 0;
  ext spread_ = 0;
  single low_ = 0;
  single high_ = 0;
  // Of the last judged trial.
  ext trial_bound_ = 0;
  ext trial_estimate_ = 0;
  single trial_low_ = 0;
  single trial_high_ = 0;
};

// The first test of a trial, before its point is formed: whether it is
// certainly not better, told in double alone.  The trial of c moves X(c) by t
// towards its other bound and X(b) by t' the other way, where t and t' are
// min(HI(c) - LO(c), the room of b) but for the roundings of the trial point:
// |t - t'| and the shortfall of t are within 2^-52 of the sum E of the
// magnitudes of the six bounds and coordinates (and 2^-1074).  With the
// slope CUT(c) - CUT(b) negative (CUT(b) - CUT(c) when c moves down), the
// change of the exact sum is then at most slope * min(...) + 2^-50 (|CUT(c)| +
// |CUT(b)|) E, and the new terms of the two coordinates at most (|CUT(c)| +
// |CUT(b)|) E: a change below minus both points' summation error bounds
// leaves the trial's value no greater, as in PartialSums::judge.  The
// constants cover the roundings of the test itself; its range limits keep the
// trial point and both sums far from overflow, so that a trial passed over
// here could not have stopped the run either.  The basis b and X are fixed
// for a scan: their parts are formed once.
class FarBelow {
 public:
  FarBelow(const RunState& run, const DoubleVector& X, const DoubleVector& LO, const DoubleVector& HI, int b,
           double magnitude)
      : cut_b_(run.CUT(b)),
        abs_cut_b_(std::fabs(run.CUT(b))),
        room_up_(X(b) - LO(b)),
        room_down_(HI(b) - X(b)),
        envelope_b_(std::fabs(LO(b)) + std::fabs(HI(b)) + std::fabs(X(b)) + 0x1p-1000),
        magnitude_(magnitude),
        per_term_(static_cast<double>(2 * run.M + 8) * 0x1p-52),
        fixed_margin_(per_term_ * magnitude + 0x1p-998) {}

  // For c on LO(c), moving up (UP), or on HI(c), moving down.
  bool operator()(const RunState& run, const DoubleVector& X, const DoubleVector& LO, const DoubleVector& HI, int c,
                  bool up) const {
    const double cut_c = run.CUT(c);
    const double slope = up ? cut_c - cut_b_ : cut_b_ - cut_c;
    const double move = std::min(HI(c) - LO(c), up ? room_up_ : room_down_);
    if (!(slope < 0 && move > 0)) return false;
    const double envelope = std::fabs(LO(c)) + std::fabs(HI(c)) + std::fabs(X(c)) + envelope_b_;
    if (!(envelope < 1e300)) return false;
    const double terms = (std::fabs(cut_c) + abs_cut_b_) * envelope;
    if (!(magnitude_ + terms < 1e37)) return false;
    return slope * move * (1 - 0x1p-49) < -(fixed_margin_ + (per_term_ + 0x1p-49) * terms);
  }

 private:
  double cut_b_, abs_cut_b_, room_up_, room_down_, envelope_b_, magnitude_, per_term_, fixed_margin_;
};

}  // namespace

void EXCHANGE_ASCENT(RunState& run, DoubleVector& X, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                     const DoubleVector& HI, single TOTAL, single LIMIT) {
  PartialSums sums;
  sums.sum_point(run, X);
  for (;;) {
    if (sums.high() > LIMIT) {
      VALUE = sums.exact(run, X);
      if (VALUE > LIMIT) return;
    }
    bool moved = false;
    const int b = BASIS;
    const FarBelow far_below(run, X, LO, HI, b, sums.magnitude_bound());
    for (int c = 1; c <= run.M && !moved; ++c) {
      if (c == b) continue;
      const bool up = X(c) == LO(c);
      // Strictly between its bounds: the trial would be X itself, never better.
      if (!up && X(c) != HI(c)) continue;
      if (far_below(run, X, LO, HI, c, up)) continue;
      // The range of c is not stored: compared and subtracted in ext.
      const ext D = wide(HI(c)) - wide(LO(c));
      if (D == 0) continue;
      // The trial point is X with trial_c in coordinate c and trial_b in b.
      double trial_c = 0, trial_b = 0;
      std::int16_t trial_basis = BASIS;
      if (up) {
        const ext room = wide(X(b)) - wide(LO(b));
        if (room >= D) {
          trial_c = HI(c);
          trial_b = to_double(wide(X(b)) - D);
        } else {  // the basis coordinate reaches its bound first and hands its role to c
          trial_c = to_double(wide(X(c)) + room);
          trial_b = LO(b);
          trial_basis = static_cast<std::int16_t>(c);
        }
      } else {
        const ext room = wide(HI(b)) - wide(X(b));
        if (room >= D) {
          trial_c = LO(c);
          trial_b = to_double(wide(X(b)) + D);
        } else {
          trial_c = to_double(wide(X(c)) - room);
          trial_b = HI(b);
          trial_basis = static_cast<std::int16_t>(c);
        }
      }
      const PartialSums::Verdict verdict = sums.judge(run, X, c, trial_c, b, trial_b);
      if (verdict == PartialSums::Verdict::kNotBetter) continue;
      if (verdict == PartialSums::Verdict::kBetter) {
        X(c) = trial_c;
        X(b) = trial_b;
        BASIS = trial_basis;
        sums.take_judged(run, X, c, b);
        moved = true;  // the next scan starts again at coordinate 1
        continue;
      }
      VALUE = sums.exact(run, X);
      const single trial_value = sums.trial(run, X, c, trial_c, b, trial_b);
      if (trial_value > VALUE) {
        X(c) = trial_c;
        X(b) = trial_b;
        BASIS = trial_basis;
        sums.accept_trial(run, X);
        moved = true;
      }
    }
    if (!moved) break;
  }
  const double before = X(BASIS);
  close_balance(X, run.M, BASIS, LO, HI, TOTAL);
  // Bits, not values: a zero that changes its sign changes the sums too.
  if (!same_bits(before, X(BASIS))) sums.changed(BASIS);
  VALUE = sums.exact(run, X);
}

void LINEAR_MAX(RunState& run, DoubleVector& X, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                const DoubleVector& HI, single TOTAL, single LIMIT) {
  EXCHANGE_ASCENT(run, X, BASIS, VALUE, LO, HI, TOTAL, LIMIT);
  if (VALUE > LIMIT) return;
  // The bounds of the degenerate case: the caller's, copied only once a band
  // tightens one of them (most calls never do).
  std::optional<DoubleVector> tight_lo, tight_hi;
  const DoubleVector* WORK_LO = &LO;
  const DoubleVector* WORK_HI = &HI;

  for (;;) {
    const int b = BASIS;
    // Band of relative width DELTA2 on the caller's range; only one side is
    // tested per pass, the upper one first.
    const single E = to_single(wide(run.DELTA2) * (wide(HI(b)) - wide(LO(b))));
    bool upper = false;
    if (wide(X(b)) > wide((*WORK_HI)(b)) - wide(E)) {
      upper = true;
    } else if (!(wide(X(b)) < wide((*WORK_LO)(b)) + wide(E))) {
      break;
    }
    if (!tight_lo) {
      WORK_LO = &tight_lo.emplace(LO);
      WORK_HI = &tight_hi.emplace(HI);
    }
    (upper ? *tight_hi : *tight_lo)(b) = X(b);

    // The basis coordinate now stands on a (tightened) bound: restart from
    // each coordinate on the same kind of bound as the basis of the ascent.
    bool improved = false;
    for (int c = 1; c <= run.M; ++c) {
      if (c == b || !(wide((*WORK_HI)(c)) - wide((*WORK_LO)(c)) > 0)) continue;
      if (X(c) != (upper ? (*WORK_HI)(c) : (*WORK_LO)(c))) continue;
      DoubleVector TRIAL = X;
      auto trial_basis = static_cast<std::int16_t>(c);
      single trial_value = 0;
      EXCHANGE_ASCENT(run, TRIAL, trial_basis, trial_value, *WORK_LO, *WORK_HI, TOTAL, LIMIT);
      if (trial_value > VALUE) {
        VALUE = trial_value;
        BASIS = trial_basis;
        if (VALUE > LIMIT) return;
        X = TRIAL;
        improved = true;
        break;
      }
    }
    if (!improved) break;
  }

  // VALUE is the value of X as it stands: it is summed again only where the
  // steps below change a bit of X.
  bool changed = false;
  // A coordinate left on a tightened bound goes back to the caller's bound.
  for (int c = 1; c <= run.M; ++c) {
    if (c == BASIS) continue;
    if (X(c) == (*WORK_LO)(c)) {
      changed = changed || !same_bits(X(c), LO(c));
      X(c) = LO(c);
    }
    if (X(c) == (*WORK_HI)(c)) {
      changed = changed || !same_bits(X(c), HI(c));
      X(c) = HI(c);
    }
  }
  const double closed = X(BASIS);
  close_balance(X, run.M, BASIS, LO, HI, TOTAL);
  changed = changed || !same_bits(closed, X(BASIS));
  if (changed) VALUE = value_of(run, X);
}

}  // namespace cutbox
