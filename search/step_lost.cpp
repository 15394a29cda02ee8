#include "search/step_lost.h"

#include <cmath>

#include "driver/messages.h"
#include "driver/progress_screen.h"
#include "search/box_reduce.h"

namespace cutbox {

bool step_lost_beside_bounds(const RunState& run) {
  if (run.M < 2) return false;
  for (int i = 1; i <= run.M; ++i) {
    // Two neighbouring singles differ by a gap that ext holds exactly.
    const ext narrow = kStepsOfNarrowBox * X(run.STEP(i));
    const ext gap_at_min = X(std::nextafter(run.XMIN(i), run.XMAX(i))) - X(run.XMIN(i));
    const ext gap_at_max = X(run.XMAX(i)) - X(std::nextafter(run.XMAX(i), run.XMIN(i)));
    if (gap_at_min > narrow || gap_at_max > narrow) return true;
  }
  return false;
}

void warn_if_step_lost(RunState& run) {
  if (step_lost_beside_bounds(run)) write_message(*run.screen, kStepLost);
}

}  // namespace cutbox
