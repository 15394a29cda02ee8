#include "func/objective_terms.h"

namespace cutbox {

// Weak: a linked objective that defines no terms leaves it null.
[[gnu::weak]] single OBJECTIVE_TERM(int n, int i, single x);

namespace {

single linked_term(int n, int i, single x, void*) { return OBJECTIVE_TERM(n, i, x); }

}  // namespace

ObjectiveTerms linked_objective_terms() {
  ObjectiveTerms terms;
  if (&OBJECTIVE_TERM != nullptr) terms.function = linked_term;
  return terms;
}

}  // namespace cutbox
