#include "search/linear_max.h"

#include <array>
#include <cmath>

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

// The partial sums of value_of for the current point of the ascent:
// PARTIAL[k] after the terms 1..k.  A trial point differs from it in two
// coordinates only, so its sum starts from the partial sum before the first of
// them and repeats the same additions from there: the same bits as summing the
// trial point from the start, without copying it.  The trial's own partial
// sums are kept, so that an accepted trial needs no new summation.
class PartialSums {
  // Below this sum of magnitudes neither the sums nor their single values overflow.
  static constexpr ext kNoOverflow = 1e37L;

 public:
  void of(const RunState& run, const DoubleVector& x) {
    double sum = 0;
    for (int i = 1; i <= run.M; ++i) PARTIAL_[i] = sum = to_double(X(sum) + X(run.CUT(i)) * X(x(i)));
    measure(run, x);
  }

  // True when x with x(c) = xc and x(b) = xb is certain to have no greater
  // value, so that its sum need not be formed.  Each summed value differs from
  // the exact sum of its terms by less than (M + 1) 2^-52 times the sum of the
  // terms' magnitudes (every partial sum is rounded to ext and then to double),
  // and the rounding to single keeps the order; a change of the exact sum below
  // minus twice that (with room to spare for the rounding of the change itself)
  // leaves the trial's sum below the current one, and its value no greater.
  bool surely_not_better(const RunState& run, const DoubleVector& x, int c, double xc, int b, double xb) const {
    const ext cut_c = X(run.CUT(c)), cut_b = X(run.CUT(b));
    const ext change = cut_c * (X(xc) - X(x(c))) + cut_b * (X(xb) - X(x(b)));
    const ext magnitude = magnitude_ + std::fabs(cut_c * X(xc)) + std::fabs(cut_b * X(xb));
    // The last term covers the absolute error of subnormal partial sums.
    const ext margin = X(4 * run.M + 16) * magnitude * 0x1p-52L + 0x1p-1000L;
    // Only where no partial sum of the trial can pass the single range: a
    // trial whose value overflows must still stop the run as it would.
    return magnitude < kNoOverflow && change < -margin;
  }
  single total(const RunState& run) const { return to_single(X(PARTIAL_[run.M])); }

  // value_of of x with x(c) = xc and x(b) = xb.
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
  }

 private:
  // The sum of the magnitudes of the current point's terms.
  void measure(const RunState& run, const DoubleVector& x) {
    magnitude_ = 0;
    for (int i = 1; i <= run.M; ++i) magnitude_ += std::fabs(X(run.CUT(i)) * X(x(i)));
  }

  std::array<double, kMaxVariables + 1> PARTIAL_{};
  std::array<double, kMaxVariables + 1> TRIAL_{};
  int first_ = 1;
  ext magnitude_ = 0;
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
  VALUE = sums.total(run);
  for (;;) {
    if (VALUE > LIMIT) return;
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
      if (sums.surely_not_better(run, x, c, TRIAL_C, b, TRIAL_B)) continue;
      const single trial_value = sums.trial(run, x, c, TRIAL_C, b, TRIAL_B);
      if (trial_value > VALUE) {
        x(c) = TRIAL_C;
        x(b) = TRIAL_B;
        VALUE = trial_value;
        BASIS = trial_basis;
        sums.accept_trial(run, x);
        moved = true;  // the next scan starts again at coordinate 1
      }
    }
    if (!moved) break;
  }
  close_balance(run, x, BASIS, LO, HI, TOTAL);
  VALUE = value_of(run, x);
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
