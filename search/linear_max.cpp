#include "search/linear_max.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace cutbox {
namespace {

// CUT . x summed in double precision in index order, each partial sum stored
// as a double, the total rounded to single: values are compared as singles,
// so an improvement below a single's resolution is not taken.
single value_of(const RunState& run, const DoubleVector& x) {
  double sum = 0;
  for (int i = 1; i <= run.M; ++i) sum = to_double(X(sum) + X(run.CUT(i)) * X(x(i)));
  return to_single(X(sum));
}

// The value of the current point of the ascent, known as the partial sums of
// value_of where they have been formed and as an estimate of the exact sum
// everywhere.  PARTIAL[k] is the sum after the terms 1..k, valid up to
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

  void of(const RunState& run, const DoubleVector& x) {
    double sum = 0;
    for (int i = 1; i <= run.M; ++i) PARTIAL_[i] = sum = to_double(X(sum) + X(run.CUT(i)) * X(x(i)));
    valid_ = run.M;
    measure(run, x);
    settle(run);
  }

  // The value of the current point as the bounds low() .. high() of it; they
  // are equal once it is known.
  single low() const { return low_; }
  single high() const { return high_; }

  // The value of the current point, its remaining partial sums formed.
  single exact(const RunState& run, const DoubleVector& x) {
    if (valid_ < run.M) {
      double sum = PARTIAL_[valid_];
      for (int i = valid_ + 1; i <= run.M; ++i) PARTIAL_[i] = sum = to_double(X(sum) + X(run.CUT(i)) * X(x(i)));
      valid_ = run.M;
      settle(run);
    }
    return low_;
  }

  // Whether x with x(c) = xc and x(b) = xb has a greater value, as far as the
  // estimate tells.  Each summed value differs from the exact sum of its terms
  // by less than (M + 1) 2^-52 times the sum of the terms' magnitudes (every
  // partial sum is rounded to ext and then to double), and the rounding to
  // single keeps the order; the bound counts M + 2 for the roundings of the
  // change and of the estimate.  A change of the exact sum below minus the
  // bounds of both points leaves the trial's sum below the current one
  // whatever the estimate.  Only where no partial sum of the trial can pass
  // the single range: a trial whose value overflows must still stop the run
  // as it would.
  Verdict judge(const RunState& run, const DoubleVector& x, int c, double xc, int b, double xb) {
    // Most trials are far below: the same test in double first, its margin
    // widened for the roundings of the change and of the bound in double
    // (each within 2^-50 times the bound).  An overflow in it, or a NaN,
    // passes the trial on to the test below.
    const double quick_bound = magnitude_double_ + std::fabs(run.CUT(c) * xc) + std::fabs(run.CUT(b) * xb);
    const double quick_change = run.CUT(c) * (xc - x(c)) + run.CUT(b) * (xb - x(b));
    if (quick_bound < static_cast<double>(kNoOverflow) &&
        quick_change < -(static_cast<double>(2 * run.M + 6) * quick_bound * 0x1p-52 + 0x1p-998))
      return Verdict::kNotBetter;
    const ext cut_c = X(run.CUT(c)), cut_b = X(run.CUT(b));
    const ext change = cut_c * (X(xc) - X(x(c))) + cut_b * (X(xb) - X(x(b)));
    // At least the sum of magnitudes of either point.
    trial_bound_ = magnitude_ + std::fabs(cut_c * X(xc)) + std::fabs(cut_b * X(xb));
    if (!(trial_bound_ < kNoOverflow)) return Verdict::kUnsure;
    // The last term covers the absolute error of subnormal partial sums.
    const ext error = X(run.M + 2) * trial_bound_ * 0x1p-52L + 0x1p-1000L;
    if (change < -2 * error) return Verdict::kNotBetter;
    trial_estimate_ = estimate_ + change;
    trial_low_ = static_cast<single>(trial_estimate_ - (spread_ + error));
    trial_high_ = static_cast<single>(trial_estimate_ + (spread_ + error));
    if (trial_low_ > high_) return Verdict::kBetter;
    if (trial_high_ <= low_) return Verdict::kNotBetter;
    return Verdict::kUnsure;
  }
  // The judged trial (kBetter) became the current point x; its sums are
  // formed when needed.
  void take_judged(const RunState& run, const DoubleVector& x, int c, int b) {
    const int first = c < b ? c : b;
    if (valid_ >= first) valid_ = first - 1;
    estimate_ = trial_estimate_;
    spread_ += trial_bound_ * 0x1p-56L;  // the roundings of the change and of the estimate
    low_ = trial_low_;
    high_ = trial_high_;
    measure(run, x);
  }

  // value_of of x with x(c) = xc and x(b) = xb; the current point's sums are
  // formed (exact()).
  single trial(const RunState& run, const DoubleVector& x, int c, double xc, int b, double xb) {
    first_ = c < b ? c : b;
    const int second = c < b ? b : c;
    const double x_first = c < b ? xc : xb;
    const double x_second = c < b ? xb : xc;
    double sum = TRIAL_[first_] = to_double(X(PARTIAL_[first_ - 1]) + X(run.CUT(first_)) * X(x_first));
    for (int i = first_ + 1; i < second; ++i) TRIAL_[i] = sum = to_double(X(sum) + X(run.CUT(i)) * X(x(i)));
    TRIAL_[second] = sum = to_double(X(sum) + X(run.CUT(second)) * X(x_second));
    for (int i = second + 1; i <= run.M; ++i) TRIAL_[i] = sum = to_double(X(sum) + X(run.CUT(i)) * X(x(i)));
    return to_single(X(sum));
  }
  // The last trial became the current point.
  void accept_trial(const RunState& run, const DoubleVector& x) {
    for (int i = first_; i <= run.M; ++i) PARTIAL_[i] = TRIAL_[i];
    measure(run, x);
    settle(run);
  }
  // x(k) alone changed.
  void changed(int k) {
    if (valid_ >= k) valid_ = k - 1;
  }

 private:
  // At least the sum of the magnitudes of the current point's terms.  It only
  // bounds errors, so it is summed in double in four independent parts; the
  // factor covers the at most ten roundings behind each part.
  void measure(const RunState& run, const DoubleVector& x) {
    std::array<double, 4> part{};
    for (int i = 1; i <= run.M; ++i) part[static_cast<std::size_t>(i % 4)] += std::fabs(run.CUT(i) * x(i));
    magnitude_ = ((X(part[0]) + X(part[1])) + (X(part[2]) + X(part[3]))) * (1 + 0x1p-45L);
    magnitude_double_ = static_cast<double>(magnitude_ * (1 + 0x1p-45L));
  }
  // All partial sums formed: the estimate is the summed value.
  void settle(const RunState& run) {
    estimate_ = PARTIAL_[run.M];
    spread_ = X(run.M + 1) * magnitude_ * 0x1p-52L + 0x1p-1000L;
    low_ = high_ = to_single(X(PARTIAL_[run.M]));
  }

  std::array<double, kMaxVariables + 1> PARTIAL_{};
  std::array<double, kMaxVariables + 1> TRIAL_{};
  int valid_ = 0;
  int first_ = 1;
  ext magnitude_ = 0;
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

// X(BASIS) = TOTAL minus the other coordinates, subtracted in index order in
// double precision, then clamped into LO(BASIS)..HI(BASIS), lower bound first.
void close_balance(const RunState& run, DoubleVector& x, std::int16_t BASIS, const DoubleVector& LO,
                   const DoubleVector& HI, single TOTAL) {
  double sum = TOTAL;
  for (int i = 1; i <= run.M; ++i)
    if (i != BASIS) sum = to_double(X(sum) - X(x(i)));
  x(BASIS) = sum;
  if (x(BASIS) < LO(BASIS)) x(BASIS) = LO(BASIS);
  if (x(BASIS) > HI(BASIS)) x(BASIS) = HI(BASIS);
}

}  // namespace

// The point X of the declarations is `x` here: X names the widening helper.
void EXCHANGE_ASCENT(RunState& run, DoubleVector& x, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                     const DoubleVector& HI, single TOTAL, single LIMIT) {
  PartialSums sums;
  sums.of(run, x);
  for (;;) {
    if (sums.high() > LIMIT) {
      VALUE = sums.exact(run, x);
      if (VALUE > LIMIT) return;
    }
    bool moved = false;
    for (int c = 1; c <= run.M && !moved; ++c) {
      const int b = BASIS;
      // The range of c is not stored: compared and subtracted in ext.
      const ext D = X(HI(c)) - X(LO(c));
      if (D == 0 || c == b) continue;
      // The trial point is x with TRIAL_C in coordinate c and TRIAL_B in b.
      double TRIAL_C = 0, TRIAL_B = 0;
      std::int16_t trial_basis = BASIS;
      if (x(c) == LO(c)) {
        const ext room = X(x(b)) - X(LO(b));
        if (room >= D) {
          TRIAL_C = HI(c);
          TRIAL_B = to_double(X(x(b)) - D);
        } else {  // the basis coordinate reaches its bound first and hands its role to c
          TRIAL_C = to_double(X(x(c)) + room);
          TRIAL_B = LO(b);
          trial_basis = static_cast<std::int16_t>(c);
        }
      } else if (x(c) == HI(c)) {
        const ext room = X(HI(b)) - X(x(b));
        if (room >= D) {
          TRIAL_C = LO(c);
          TRIAL_B = to_double(X(x(b)) + D);
        } else {
          TRIAL_C = to_double(X(x(c)) - room);
          TRIAL_B = HI(b);
          trial_basis = static_cast<std::int16_t>(c);
        }
      } else {
        continue;  // strictly between its bounds: the trial would be X itself, never better
      }
      const PartialSums::Verdict verdict = sums.judge(run, x, c, TRIAL_C, b, TRIAL_B);
      if (verdict == PartialSums::Verdict::kNotBetter) continue;
      if (verdict == PartialSums::Verdict::kBetter) {
        x(c) = TRIAL_C;
        x(b) = TRIAL_B;
        BASIS = trial_basis;
        sums.take_judged(run, x, c, b);
        moved = true;  // the next scan starts again at coordinate 1
        continue;
      }
      VALUE = sums.exact(run, x);
      const single trial_value = sums.trial(run, x, c, TRIAL_C, b, TRIAL_B);
      if (trial_value > VALUE) {
        x(c) = TRIAL_C;
        x(b) = TRIAL_B;
        BASIS = trial_basis;
        sums.accept_trial(run, x);
        moved = true;
      }
    }
    if (!moved) break;
  }
  const double before = x(BASIS);
  close_balance(run, x, BASIS, LO, HI, TOTAL);
  if (std::memcmp(&before, &x(BASIS), sizeof before) != 0) sums.changed(BASIS);
  VALUE = sums.exact(run, x);
}

void LINEAR_MAX(RunState& run, DoubleVector& x, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                const DoubleVector& HI, single TOTAL, single LIMIT) {
  DoubleVector WORK_LO = LO;
  DoubleVector WORK_HI = HI;

  EXCHANGE_ASCENT(run, x, BASIS, VALUE, LO, HI, TOTAL, LIMIT);
  if (VALUE > LIMIT) return;

  for (;;) {
    const int b = BASIS;
    // Band of relative width DELTA2 on the caller's range; only one side is
    // tested per pass, the upper one first.
    const single E = to_single(X(run.DELTA2) * (X(HI(b)) - X(LO(b))));
    bool upper = false;
    if (X(x(b)) > X(WORK_HI(b)) - X(E)) {
      WORK_HI(b) = x(b);
      upper = true;
    } else if (X(x(b)) < X(WORK_LO(b)) + X(E)) {
      WORK_LO(b) = x(b);
    } else {
      break;
    }

    // The basis coordinate now stands on a (tightened) bound: restart from
    // each coordinate on the same kind of bound as the basis of the ascent.
    bool improved = false;
    for (int c = 1; c <= run.M; ++c) {
      if (c == b || !(X(WORK_HI(c)) - X(WORK_LO(c)) > 0)) continue;
      if (x(c) != (upper ? WORK_HI(c) : WORK_LO(c))) continue;
      DoubleVector TRIAL = x;
      auto trial_basis = static_cast<std::int16_t>(c);
      single trial_value = 0;
      EXCHANGE_ASCENT(run, TRIAL, trial_basis, trial_value, WORK_LO, WORK_HI, TOTAL, LIMIT);
      if (trial_value > VALUE) {
        VALUE = trial_value;
        BASIS = trial_basis;
        if (VALUE > LIMIT) return;
        x = TRIAL;
        improved = true;
        break;
      }
    }
    if (!improved) break;
  }

  // A coordinate left on a tightened bound goes back to the caller's bound.
  for (int c = 1; c <= run.M; ++c) {
    if (c == BASIS) continue;
    if (x(c) == WORK_LO(c)) x(c) = LO(c);
    if (x(c) == WORK_HI(c)) x(c) = HI(c);
  }
  close_balance(run, x, BASIS, LO, HI, TOTAL);
  VALUE = value_of(run, x);
}

}  // namespace cutbox
