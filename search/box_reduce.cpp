#include "search/box_reduce.h"

#include <cmath>

#include "base/messages.h"
#include "search/close_balance.h"
#include "search/linear_max.h"

namespace cutbox {
namespace {

// Two coefficients of the cut closer than this count as equal: the term of
// such a coordinate is folded into the slot of the coordinate being bounded.
// The threshold is the single 1e-7 held in a double.
constexpr double kNearCoefficients = static_cast<double>(1e-7f);

// A coordinate that shrank by more than 5 % in this call and is left at most
// 3 STEP wide (DELTA1 of its scaled range) is too narrow to be worth exploring.
constexpr single kNarrowAfterShrink = 0.95f;

// Start point of the term problem: the terms sum to exactly 1, all but
// TERM_BASIS on a bound.  From all terms high, terms go low in index order
// until the sum is at most 1; that term closes the sum.  False when no point
// of the box reaches the far side of the cut.
// HI_SUM, when given, is the sum of TERM_HI already formed in the same order.
bool term_start(const RunState& run, const DoubleVector& TERM_LO, const DoubleVector& TERM_HI, DoubleVector& TERM_X,
                std::int16_t& TERM_BASIS, const double* HI_SUM) {
  TERM_BASIS = 0;
  double sum = 0;
  if (HI_SUM != nullptr) {
    for (int v = 1; v <= run.M; ++v) TERM_X(v) = TERM_HI(v);
    sum = *HI_SUM;
  } else {
    for (int v = 1; v <= run.M; ++v) {
      TERM_X(v) = TERM_HI(v);
      sum = to_double(wide(sum) + wide(TERM_X(v)));
    }
  }
  if (sum < 1) return false;
  for (int v = 1; v <= run.M; ++v) {
    TERM_X(v) = TERM_LO(v);
    sum = to_double(wide(sum) - (wide(TERM_HI(v)) - wide(TERM_LO(v))));
    if (sum <= 1) {
      TERM_BASIS = static_cast<std::int16_t>(v);
      break;
    }
  }
  if (TERM_BASIS == 0) return false;

  close_balance(TERM_X, run.M, TERM_BASIS, TERM_LO, TERM_HI, 1);
  return true;
}

// The reduction proper; CUT is the caller's to restore.
void shrink_by_cut(RunState& run, const DoubleVector& CUT_SAVED, DoubleVector& LO, DoubleVector& HI,
                   std::string_view& STATUS_TEXT, single& REDUCTION) {
  DoubleVector TERM_LO, TERM_HI, TERM_X;
  std::int16_t TERM_BASIS = 0;
  single TERM_VALUE = 0;

  for (int e = 1; e <= run.M; ++e) {
    const single w = to_single(wide(HI(e)) - wide(LO(e)));
    single r = 0;
    double S_LO = 0, S_HI = 0, S_T = 0, S_ALL = 0;
    bool near = false;
    if (w <= 0) {
      STATUS_TEXT = kBoxOut;
      return;
    }

    // On the plane x(e) = -(the others), so CUT . x is the sum over l != e of
    // the terms (CUT(l) - CUT(e)) x(l); CUT(l) = -1/g turns a term back into
    // minus its coordinate.
    for (int l = 1; l <= run.M; ++l) {
      const ext g = wide(CUT_SAVED(l)) - wide(CUT_SAVED(e));  // not stored: ext wherever used
      if (CUT_SAVED(l) >= CUT_SAVED(e)) {
        TERM_LO(l) = to_double(g * wide(LO(l)));
        TERM_HI(l) = to_double(g * wide(HI(l)));
      } else {
        TERM_LO(l) = to_double(g * wide(HI(l)));
        TERM_HI(l) = to_double(g * wide(LO(l)));
      }
      S_ALL = to_double(wide(S_ALL) + wide(TERM_HI(l)));
      if (std::fabs(g) > wide(kNearCoefficients)) {
        run.CUT(l) = to_double(-1.0L / g);
      } else if (l == e) {
        run.CUT(l) = 0;
      } else {
        near = true;
        S_HI = to_double(wide(S_HI) + wide(HI(l)));
        S_LO = to_double(wide(S_LO) + wide(LO(l)));
        S_T = to_double(wide(S_T) + wide(TERM_HI(l)));
        TERM_LO(l) = 0;
        TERM_HI(l) = 0;
        run.CUT(l) = 0;
      }
    }
    // The slot of e carries the near terms and any surplus over 1.
    TERM_LO(e) = to_double(1.0L - wide(S_ALL) + wide(S_T));
    TERM_HI(e) = S_T;

    // Largest x(e), the near coordinates on their lower bounds.  The limit
    // gives up as soon as the value shows that HI(e) cannot move in.
    // Without near terms S_ALL is the sum of the final TERM_HI: the slot of e
    // held a zero there, and adding a zero of either sign to a partial sum
    // (never -0: the sum starts at +0) leaves it as it is.
    if (!term_start(run, TERM_LO, TERM_HI, TERM_X, TERM_BASIS, near ? nullptr : &S_ALL)) {
      STATUS_TEXT = kBoxOut;
      return;
    }
    // The start point depends on the term bounds alone: the second problem starts from it too.
    const DoubleVector START_X = TERM_X;
    const std::int16_t START_BASIS = TERM_BASIS;
    LINEAR_MAX(run, TERM_X, TERM_BASIS, TERM_VALUE, TERM_LO, TERM_HI, 1, to_single(wide(HI(e)) + wide(S_LO)));
    single t = to_single(wide(TERM_VALUE) - wide(S_LO));
    if (t < HI(e) && t >= LO(e)) {
      r = to_single(wide(HI(e)) - wide(t));
      HI(e) = t;
    }

    // Smallest x(e), the near coordinates on their upper bounds: the negated
    // cut makes the value the sum of the far coordinates.
    for (int i = 1; i <= run.M; ++i) run.CUT(i) = -run.CUT(i);
    TERM_X = START_X;
    TERM_BASIS = START_BASIS;
    LINEAR_MAX(run, TERM_X, TERM_BASIS, TERM_VALUE, TERM_LO, TERM_HI, 1, to_single(-wide(LO(e)) - wide(S_HI)));
    t = to_single(-wide(TERM_VALUE) - wide(S_HI));
    if (t > LO(e) && t <= HI(e)) {
      r = to_single(wide(r) + (wide(t) - wide(LO(e))));
      LO(e) = t;
    }

    const ext shrink = wide(r) / wide(w);
    if (shrink > wide(REDUCTION)) REDUCTION = to_single(shrink);

    const single remaining = to_single(wide(w) - wide(r));
    if (wide(remaining) <= kStepsOfNarrowBox * wide(run.STEP(e)) &&
        wide(remaining) < wide(kNarrowAfterShrink) * wide(w)) {
      STATUS_TEXT = kBoxOut;
      return;
    }
  }
}

}  // namespace

void BOX_REDUCE(RunState& run, DoubleVector& LO, DoubleVector& HI, std::string_view& STATUS_TEXT, single& REDUCTION) {
  DoubleVector CUT_SAVED;
  for (int i = 1; i <= run.M; ++i) CUT_SAVED(i) = run.CUT(i);
  STATUS_TEXT = "";
  REDUCTION = 0;
  shrink_by_cut(run, CUT_SAVED, LO, HI, STATUS_TEXT, REDUCTION);
  for (int i = 1; i <= run.M; ++i) run.CUT(i) = CUT_SAVED(i);
}

}  // namespace cutbox
