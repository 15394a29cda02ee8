/*
 * Compares a few steps of each variable with the spacing of singles just inside its bounds, and
 * warns once if any spacing is wider.
 */
#include "search/step_lost.h"

#include <cmath>

#include "base/messages.h"
#include "search/box_reduce.h"

namespace cutbox {

bool step_lost_beside_bounds(const RunState& run) {
  if (run.M < 2) return false;
  for (int i = 1; i <= run.M; ++i) {
    // Two neighbouring singles differ by a gap that ext holds exactly.
    const ext narrow = kStepsOfNarrowBox * wide(run.STEP(i));
    // From XMIN = 16777216 upwards the gap is 2; where XMIN equals XMAX it is 0, as is STEP, so
    // nothing is reported.
    const ext gap_at_min = wide(std::nextafter(run.XMIN(i), run.XMAX(i))) - wide(run.XMIN(i));
    const ext gap_at_max = wide(run.XMAX(i)) - wide(std::nextafter(run.XMAX(i), run.XMIN(i)));
    if (gap_at_min > narrow || gap_at_max > narrow) return true;
  }
  return false;
}

// Call after prepare_search has filled STEP, with run.display set.
void warn_if_step_lost(RunState& run) {
  if (step_lost_beside_bounds(run)) run.display->message(kStepLost);
}

}  // namespace cutbox
