#include "search/rib_scan.h"

#include "base/messages.h"
#include "search/climb_evaluator.h"
#include "search/close_balance.h"
#include "search/rib_climb.h"

namespace cutbox {

namespace {

// Tries every component j != BASIS with X(j) = BOUND(j), in index order, as the
// basis of a climb in the working box; takes the first one that ends strictly
// better.  True when one was taken.
bool climb_from_components_on(RunState& run, const SingleVector& BOUND, SingleVector& X, SingleVector& TRIAL,
                              std::int16_t& BASIS, single& VALUE, const SingleVector& WORK_LO,
                              const SingleVector& WORK_HI, single TOTAL, std::string_view MODE_TEXT) {
  for (int j = 1; j <= run.M; ++j) {
    if (X(j) != BOUND(j) || j == BASIS) continue;
    for (int i = 1; i <= run.M; ++i) TRIAL(i) = X(i);
    // The climb may change its basis; the loop goes on with the next j.
    auto trial_basis = static_cast<std::int16_t>(j);
    single v = 0;
    RIB_CLIMB(run, TRIAL, trial_basis, v, WORK_LO, WORK_HI, TOTAL, MODE_TEXT);
    if (v > VALUE) {
      VALUE = v;
      BASIS = trial_basis;
      for (int i = 1; i <= run.M; ++i) X(i) = TRIAL(i);
      return true;
    }
  }
  return false;
}

// The slopes' points: X with one component j a step up, j = 1..M.
class SlopeCourse {
 public:
  SlopeCourse(int M, const SingleVector& X, const RunVector<single>& STEP) : M_(M), X_(X), STEP_(STEP) {}

  bool next(SingleVector& point) {
    if (j_ > M_) return false;
    point = X_;
    point(j_) = to_single(wide(X_(j_)) + wide(STEP_(j_)));
    ++j_;
    return true;
  }

 private:
  int M_;
  SingleVector X_;
  const RunVector<single>& STEP_;
  int j_ = 1;
};

}  // namespace

void RIB_SCAN(RunState& run, SingleVector& X, std::int16_t& BASIS, single& VALUE, const SingleVector& LO,
              const SingleVector& HI, single TOTAL, std::string_view MODE_TEXT) {
  const RunVector<single>& STEP = run.STEP;
  SingleVector WORK_LO = LO;
  SingleVector WORK_HI = HI;
  SingleVector TRIAL;
  SingleVector SLOPE;

  RIB_CLIMB(run, X, BASIS, VALUE, LO, HI, TOTAL, MODE_TEXT);

  // Each pass pulls a working bound in to the basis value, which makes the
  // vertex exactly degenerate there; every restart follows a strict rise of
  // VALUE, so the stage ends.
  int q = 0;
  for (;;) {
    q = BASIS;
    if (wide(WORK_HI(q)) - wide(WORK_LO(q)) < wide(3.0f) * wide(STEP(q))) run.display->message(kRibFailure);
    if (wide(X(q)) > wide(WORK_HI(q)) - wide(STEP(q))) {
      WORK_HI(q) = X(q);
      if (climb_from_components_on(run, WORK_HI, X, TRIAL, BASIS, VALUE, WORK_LO, WORK_HI, TOTAL, MODE_TEXT)) continue;
    }
    if (wide(X(q)) < wide(WORK_LO(q)) + wide(STEP(q))) {
      WORK_LO(q) = X(q);
      if (climb_from_components_on(run, WORK_LO, X, TRIAL, BASIS, VALUE, WORK_LO, WORK_HI, TOTAL, MODE_TEXT)) continue;
    }
    break;
  }

  const bool inside = wide(WORK_LO(q)) + wide(STEP(q)) <= wide(X(q)) && wide(X(q)) <= wide(WORK_HI(q)) - wide(STEP(q));
  if (!inside) {
    // Forward differences; f(X) is VALUE here, so it costs no evaluation.
    with_climb_evaluator<SlopeCourse>(run, [&](auto& f) {
      f.expect([&] { return SlopeCourse(run.M, X, STEP); });
      for (int j = 1; j <= run.M; ++j) {
        for (int i = 1; i <= run.M; ++i) TRIAL(i) = X(i);
        TRIAL(j) = to_single(wide(X(j)) + wide(STEP(j)));
        const single f_trial = f.value(TRIAL);
        // A zero step leaves the trial point at X and the quotient 0 / 0; its slope is 0.
        SLOPE(j) = STEP(j) == 0 ? 0.0f : to_single(quotient(wide(f_trial) - wide(VALUE), wide(STEP(j))));
      }
    });
    double g = SLOPE(q);  // the running extreme slope is a double
    if (X(q) == WORK_HI(q)) {
      for (int j = 1; j <= run.M; ++j)
        if (X(j) == WORK_HI(j) && SLOPE(j) < g) {
          BASIS = static_cast<std::int16_t>(j);
          g = SLOPE(j);
        }
    } else {
      for (int j = 1; j <= run.M; ++j)
        if (X(j) == WORK_LO(j) && SLOPE(j) > g) {
          BASIS = static_cast<std::int16_t>(j);
          g = SLOPE(j);
        }
    }
  }

  // A component on a pulled-in working bound goes onto the true bound; one on
  // an unchanged bound stays where it is.
  for (int j = 1; j <= run.M; ++j) {
    if (X(j) == WORK_LO(j)) X(j) = LO(j);
    if (X(j) == WORK_HI(j)) X(j) = HI(j);
  }

  q = BASIS;
  if (X(q) != LO(q) && X(q) != HI(q)) {
    X(q) = to_single(wide(balance_rest(X, run.M, q, TOTAL)));
    // The rebuilt basis is kept one step inside its true bounds, not on them
    // as close_balance would put it: the clamp is its own.
    const ext lowest = wide(LO(q)) + wide(STEP(q));
    const ext highest = wide(HI(q)) - wide(STEP(q));
    if (wide(X(q)) < lowest) X(q) = to_single(lowest);
    if (wide(X(q)) > highest) X(q) = to_single(highest);
  }

  stop_point(run);
  VALUE = run.FUNC_AT(X);
}

}  // namespace cutbox
