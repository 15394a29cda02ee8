// The terms of a separable objective: f(x) = term(1, x(1)) + ... + term(n, x(n)),
// each term a function of one coordinate, in the problem's own coordinates.
//
// Contract of the terms (beside the objective's own contract, func/objective.h):
//
//  1. term(n, i, x) is the value of term i (1-based) of the n-variable
//     objective at x, stored as a single; it keeps nothing between calls and
//     may be called from several threads at once.
//  2. The objective is the sum of its terms added in index order in single
//     precision: at every point, |f(x) - (term 1 + ... + term n)| is at most
//     half a unit in the last place of each partial sum of that order and of
//     each term (search/term_sum_check.h gives the allowance).  An objective
//     that adds its terms so, each term as close as a single can be to its
//     exact value, meets it.
//  3. Each term is convex on its variable's interval.  The bounded vertex
//     search rests on it: a secant lies above a convex term.
#pragma once

#include "base/numerics.h"

namespace cutbox {

struct ObjectiveTerms {
  single (*function)(int n, int i, single x, void* context) = nullptr;
  void* context = nullptr;

  bool given() const { return function != nullptr; }
};

// Term i of the linked objective's n, for a source that declares its terms.
single OBJECTIVE_TERM(int n, int i, single x);

// The terms of the linked objective, when its source declares them by
// defining `cutbox::single cutbox::OBJECTIVE_TERM(int n, int i, cutbox::single x)`;
// none otherwise.
ObjectiveTerms linked_objective_terms();

}  // namespace cutbox
