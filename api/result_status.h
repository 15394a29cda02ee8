// The library's spelling of how a run ended, from the table of outcomes: the
// one place a Result's status (and its two flags) is set.
#pragma once

#include "cutbox/solver.h"
#include "driver/run_outcome.h"

namespace cutbox {

inline void set_outcome(Result& result, RunOutcome outcome) {
  result.status = static_cast<Status>(outcome_row(outcome).library);
  result.stopped = result.status == Status::kStopped;
  result.empty_set = result.status == Status::kEmptySet;
}

}  // namespace cutbox
