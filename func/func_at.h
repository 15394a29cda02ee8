// Evaluation of the objective at a point of the scaled space.
#pragma once

#include <cstdint>

#include "func/objective.h"

namespace cutbox {

// An objective handed in at run time (by the library) in place of the linked
// OBJECTIVE: it meets the same contract, with a context of its own.
struct UserObjective {
  single (*function)(ArgSupplier& args, void* context) = nullptr;
  void* context = nullptr;
};

// The objective's side of a run: the unscaled point and the supplier's cursor.
// Each thread of an evaluation engine has its own.
struct ObjectiveLink {
  RunVector<single> ARG;  // room for N made by FUNC_AT
  std::int16_t ARG_CURSOR = 0;
  std::uint64_t evaluations = 0;  // objective calls made through this link
  UserObjective user;             // when set, called instead of OBJECTIVE
};

// Thrown by an objective whose evaluation the run's stop ended (the Python
// binding's, when the interrupt it raises inside a call after a stop lands):
// the run then ends as if the stop had come just before that evaluation,
// which is left out of the count.  A type of its own rather than "any
// failure after the stop", so that a fault of the objective that merely
// comes late is never taken for the stop.
struct EvaluationStopped {};

// FUNC_AT(Y): ARG(i) = Y(i) / K(i) rounded to single for i = 1..N, then the
// objective (the link's user objective when it has one).  A fault inside the
// objective stops the run in the module FUNC; K(i) = 0 is "Division by zero"
// of the main program.  An EvaluationStopped passes through, uncounted.
single FUNC_AT(std::int16_t N, SingleView K, ObjectiveLink& link, SingleView Y);

}  // namespace cutbox
