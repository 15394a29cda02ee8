#include "search/linear_max.h"

#include <array>
#include <cmath>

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

// The partial sums of value_of for the current point of the ascent:
// partial_[k] after the terms 1..k.  A trial point differs from it in two
// coordinates only, so its sum starts from the partial sum before the first of
// them and repeats the same additions from there: the same bits as summing the
// trial point from the start, without copying it.  The trial's own partial
// sums are kept, so that an accepted trial needs no new summation.
class PartialSums {
  // Below this sum of magnitudes neither the sums nor their single values overflow.
  static constexpr ext kNoOverflow = 1e37L;

 public:
  void sum_point(const RunState& run, const DoubleVector& X) {
    double sum = 0;
    for (int i = 1; i <= run.M; ++i) partial_[i] = sum = to_double(wide(sum) + wide(run.CUT(i)) * wide(X(i)));
    measure(run, X);
  }

  // True when X with X(c) = xc and X(b) = xb is certain to have no greater
  // value, so that its sum need not be formed.  Each summed value differs from
  // the exact sum of its terms by less than (M + 1) 2^-52 times the sum of the
  // terms' magnitudes (every partial sum is rounded to ext and then to double),
  // and the rounding to single keeps the order; a change of the exact sum below
  // minus twice that (with room to spare for the rounding of the change itself)
  // leaves the trial's sum below the current one, and its value no greater.
  bool surely_not_better(const RunState& run, const DoubleVector& X, int c, double xc, int b, double xb) const {
    const ext cut_c = wide(run.CUT(c)), cut_b = wide(run.CUT(b));
    const ext change = cut_c * (wide(xc) - wide(X(c))) + cut_b * (wide(xb) - wide(X(b)));
    const ext magnitude = magnitude_ + std::fabs(cut_c * wide(xc)) + std::fabs(cut_b * wide(xb));
    // The last term covers the absolute error of subnormal partial sums.
    const ext margin = wide(4 * run.M + 16) * magnitude * 0x1p-52L + 0x1p-1000L;
    // Only where no partial sum of the trial can pass the single range: a
    // trial whose value overflows must still stop the run as it would.
    return magnitude < kNoOverflow && change < -margin;
  }
  single total(const RunState& run) const { return to_single(wide(partial_[run.M])); }

  // value_of of X with X(c) = xc and X(b) = xb.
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
  }

 private:
  // The sum of the magnitudes of the current point's terms.
  void measure(const RunState& run, const DoubleVector& X) {
    magnitude_ = 0;
    for (int i = 1; i <= run.M; ++i) magnitude_ += std::fabs(wide(run.CUT(i)) * wide(X(i)));
  }

  std::array<double, kMaxVariables + 1> partial_{};
  std::array<double, kMaxVariables + 1> trial_{};
  int first_ = 1;
  ext magnitude_ = 0;
};

}  // namespace

void EXCHANGE_ASCENT(RunState& run, DoubleVector& X, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                     const DoubleVector& HI, single TOTAL, single LIMIT) {
  PartialSums sums;
  sums.sum_point(run, X);
  VALUE = sums.total(run);
  for (;;) {
    if (VALUE > LIMIT) return;
    bool moved = false;
    for (int c = 1; c <= run.M && !moved; ++c) {
      const int b = BASIS;
      // The range of c is not stored: compared and subtracted in ext.
      const ext D = wide(HI(c)) - wide(LO(c));
      if (D == 0 || c == b) continue;
      // The trial point is X with trial_c in coordinate c and trial_b in b.
      double trial_c = 0, trial_b = 0;
      std::int16_t trial_basis = BASIS;
      if (X(c) == LO(c)) {
        const ext room = wide(X(b)) - wide(LO(b));
        if (room >= D) {
          trial_c = HI(c);
          trial_b = to_double(wide(X(b)) - D);
        } else {  // the basis coordinate reaches its bound first and hands its role to c
          trial_c = to_double(wide(X(c)) + room);
          trial_b = LO(b);
          trial_basis = static_cast<std::int16_t>(c);
        }
      } else if (X(c) == HI(c)) {
        const ext room = wide(HI(b)) - wide(X(b));
        if (room >= D) {
          trial_c = LO(c);
          trial_b = to_double(wide(X(b)) + D);
        } else {
          trial_c = to_double(wide(X(c)) - room);
          trial_b = HI(b);
          trial_basis = static_cast<std::int16_t>(c);
        }
      } else {
        continue;  // strictly between its bounds: the trial would be X itself, never better
      }
      if (sums.surely_not_better(run, X, c, trial_c, b, trial_b)) continue;
      const single trial_value = sums.trial(run, X, c, trial_c, b, trial_b);
      if (trial_value > VALUE) {
        X(c) = trial_c;
        X(b) = trial_b;
        VALUE = trial_value;
        BASIS = trial_basis;
        sums.accept_trial(run, X);
        moved = true;  // the next scan starts again at coordinate 1
      }
    }
    if (!moved) break;
  }
  close_balance(X, run.M, BASIS, LO, HI, TOTAL);
  VALUE = value_of(run, X);
}

void LINEAR_MAX(RunState& run, DoubleVector& X, std::int16_t& BASIS, single& VALUE, const DoubleVector& LO,
                const DoubleVector& HI, single TOTAL, single LIMIT) {
  DoubleVector WORK_LO = LO;
  DoubleVector WORK_HI = HI;

  EXCHANGE_ASCENT(run, X, BASIS, VALUE, LO, HI, TOTAL, LIMIT);
  if (VALUE > LIMIT) return;

  for (;;) {
    const int b = BASIS;
    // Band of relative width DELTA2 on the caller's range; only one side is
    // tested per pass, the upper one first.
    const single E = to_single(wide(run.DELTA2) * (wide(HI(b)) - wide(LO(b))));
    bool upper = false;
    if (wide(X(b)) > wide(WORK_HI(b)) - wide(E)) {
      WORK_HI(b) = X(b);
      upper = true;
    } else if (wide(X(b)) < wide(WORK_LO(b)) + wide(E)) {
      WORK_LO(b) = X(b);
    } else {
      break;
    }

    // The basis coordinate now stands on a (tightened) bound: restart from
    // each coordinate on the same kind of bound as the basis of the ascent.
    bool improved = false;
    for (int c = 1; c <= run.M; ++c) {
      if (c == b || !(wide(WORK_HI(c)) - wide(WORK_LO(c)) > 0)) continue;
      if (X(c) != (upper ? WORK_HI(c) : WORK_LO(c))) continue;
      DoubleVector TRIAL = X;
      auto trial_basis = static_cast<std::int16_t>(c);
      single trial_value = 0;
      EXCHANGE_ASCENT(run, TRIAL, trial_basis, trial_value, WORK_LO, WORK_HI, TOTAL, LIMIT);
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

  // A coordinate left on a tightened bound goes back to the caller's bound.
  for (int c = 1; c <= run.M; ++c) {
    if (c == BASIS) continue;
    if (X(c) == WORK_LO(c)) X(c) = LO(c);
    if (X(c) == WORK_HI(c)) X(c) = HI(c);
  }
  close_balance(X, run.M, BASIS, LO, HI, TOTAL);
  VALUE = value_of(run, X);
}

}  // namespace cutbox
