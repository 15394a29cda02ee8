// The answer's accuracy (driver/answer_accuracy.h) in a Result's fields: the
// one place they are set, for solve, solve_exact and solve_file alike.
#pragma once

#include "cutbox/solver.h"
#include "driver/answer_accuracy.h"

namespace cutbox {

inline void take_accuracy(const AnswerAccuracy& accuracy, Result& result) {
  result.balance_residual = accuracy.balance_residual;
  result.off_balance = accuracy.off_balance;
  result.bound_variable = accuracy.bound_variable;
  result.violated_bound = accuracy.violated_bound;
  result.bound_excess = accuracy.bound_excess;
}

}  // namespace cutbox
