#include "search/search_state.h"

namespace cutbox {

void prepare_search(RunState& run) {
  for (run.I = 1; run.I <= run.M; ++run.I) {
    const int I = run.I;
    // (XMAX - XMIN) * DELTA1 / 3 in that order, rounded once at the end.
    run.STEP(I) = to_single((wide(run.XMAX(I)) - wide(run.XMIN(I))) * wide(run.DELTA1) / 3);
  }
  run.LEVEL = -1;
  run.DEPTH = -1;
  run.RECURSIONS = -1;
  run.SUPPORT_FAILURES = 0;
  run.CRITERION = kNoCriterion;
  run.EXPLORED = 0;
  // The volume feeds the search's progress display only; it may pass the
  // single range.  Past the fixed vectors (the exact mode with terms) it may
  // pass even ext's, and nothing reads it: it stays 0.
  run.VOLUME = run.N <= kMaxExactVariables ? 1 : 0;
  for (run.I = 1; run.I <= run.N && run.N <= kMaxExactVariables; ++run.I)
    run.VOLUME = to_wide_single((wide(run.XMAX(run.I)) - wide(run.XMIN(run.I))) * run.VOLUME);
}

}  // namespace cutbox
