#include "search/rib_scan.h"

#include <algorithm>
#include <array>

#include "base/messages.h"
#include "search/close_balance.h"
#include "search/rib_climb.h"
#include "search/support_pool.h"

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

}  // namespace

void RIB_SCAN(RunState& run, SingleVector& X, std::int16_t& BASIS, single& VALUE, const SingleVector& LO,
              const SingleVector& HI, single TOTAL, std::string_view MODE_TEXT) {
  const SingleVector& STEP = run.STEP;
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
    if (wide(WORK_HI(q)) - wide(WORK_LO(q)) < wide(3.0f) * wide(STEP(q)))
      run.display->message(kRibFailure);
    if (wide(X(q)) > wide(WORK_HI(q)) - wide(STEP(q))) {
      WORK_HI(q) = X(q);
      if (climb_from_components_on(run, WORK_HI, X, TRIAL, BASIS, VALUE, WORK_LO, WORK_HI, TOTAL, MODE_TEXT))
        continue;
    }
    if (wide(X(q)) < wide(WORK_LO(q)) + wide(STEP(q))) {
      WORK_LO(q) = X(q);
      if (climb_from_components_on(run, WORK_LO, X, TRIAL, BASIS, VALUE, WORK_LO, WORK_HI, TOTAL, MODE_TEXT))
        continue;
    }
    break;
  }

  const bool inside = wide(WORK_LO(q)) + wide(STEP(q)) <= wide(X(q)) &&
                      wide(X(q)) <= wide(WORK_HI(q)) - wide(STEP(q));
  if (!inside) {
    // Forward differences; f(X) is VALUE here, so it costs no evaluation.
    // Every one is made: they go in batches of evaluations_ahead.
    std::array<SingleVector, kMaxVariables> points;
    std::array<AheadEvaluation, kMaxVariables> results;
    for (int first = 1; first <= run.M;) {
      const int count = std::min(evaluations_ahead(run), run.M - first + 1);
      for (int n = 0; n < count; ++n) {
        SingleVector& trial = points[static_cast<std::size_t>(n)];
        const int j = first + n;
        for (int i = 1; i <= run.M; ++i) trial(i) = X(i);
        trial(j) = to_single(wide(X(j)) + wide(STEP(j)));
      }
      if (count > 1) evaluate_ahead(run, points.data(), count, results.data());
      for (int n = 0; n < count; ++n) {
        const int j = first++;
        const single f_trial =
            count == 1 ? run.FUNC_AT(points[0]) : take_ahead(run, results[static_cast<std::size_t>(n)]);
        // A zero step leaves the trial point at X and the quotient 0 / 0; its slope is 0.
        SLOPE(j) = STEP(j) == 0
                       ? 0.0f
                       : to_single(quotient(wide(f_trial) - wide(VALUE), wide(STEP(j))));
        // The next evaluation would start where this one left the supplier.
        if (run.objective_link.ARG_CURSOR != 0) break;
      }
    }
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

  VALUE = run.FUNC_AT(X);
}

}  // namespace cutbox
