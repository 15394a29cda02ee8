// The convexity check's account as the library's Result carries it.
#pragma once

#include "cutbox/solver.h"
#include "search/convexity_check.h"

namespace cutbox {

// Shifts the sample from the check's 1-based coordinates to the Result's 0-based vector: with M =
// 3, best_sample_x(1)..(3) become elements 0..2. Clearing first keeps the length at M if the
// Result already held a sample.
inline void take_convexity(const ConvexityCheck& check, int M, Result& result) {
  result.convexity_checked = check.ran;
  result.convex = check.convex();
  result.failed_pairs = check.failed_pairs;
  result.worst_violation = check.worst_violation;
  result.best_sample_x.clear();
  for (int i = 1; i <= M; ++i) result.best_sample_x.push_back(check.best_sample_x(i));
  result.best_sample_value = check.best_sample_value;
  result.sample_better = check.sample_better;
  result.check_evaluations = check.evaluations;
}

}  // namespace cutbox
