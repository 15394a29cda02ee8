#include "driver/scaling.h"

#include "search/close_balance.h"

namespace cutbox {

void scale(RunState& run) {
  for (run.I = 1; run.I <= run.N; ++run.I) {
    const int I = run.I;
    if (run.K(I) >= 0) {
      run.XMIN(I) = to_single(wide(run.XMIN(I)) * wide(run.K(I)));
      run.XMAX(I) = to_single(wide(run.XMAX(I)) * wide(run.K(I)));
    } else {
      run.TEMP = run.XMIN(I);
      run.XMIN(I) = to_single(wide(run.XMAX(I)) * wide(run.K(I)));
      run.XMAX(I) = to_single(wide(run.K(I)) * wide(run.TEMP));
    }
  }
}

// The basis coordinate closes the balance exactly, as far as a single allows.
void repair(RunState& run) {
  // No clamp: the point is reported as the search left it, the balance closed.
  run.BALANCE_SUM = balance_rest(run.XOPT, run.M, run.OPT_BASIS, run.A);
  run.XOPT(run.OPT_BASIS) = to_single(wide(run.BALANCE_SUM));
  run.FUNC_VALUE = run.FUNC_AT(run.XOPT);
}

void unscale(RunState& run) {
  for (run.I = 1; run.I <= run.N; ++run.I)
    run.XOPT(run.I) = to_single(quotient(wide(run.XOPT(run.I)), wide(run.K(run.I))));
}

}  // namespace cutbox
