// The exact mode's bounded search on a run's scaled problem, for an
// objective that declares its terms: the best vertex into XOPT with its
// basis, the proof's figures, or the reason the terms were refused (the
// caller then evaluates every vertex instead).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "driver/run_summary.h"
#include "func/objective_terms.h"
#include "search/search_state.h"
#include "search/separable_search.h"

namespace cutbox {

struct BoundedExact {
  enum class Outcome : std::uint8_t {
    kAnswer,    // XOPT and OPT_BASIS hold the best vertex (scaled), OPT_VALUE its value
    kNoVertex,  // none found: an empty polytope, or a stop before the first
    kRefused,   // a term is not convex, or the terms do not sum to the objective
  };
  Outcome outcome = Outcome::kNoVertex;
  bool stopped = false;           // a stop request ended it: the figures are the proof so far
  std::uint64_t vertices = 0;     // vertices evaluated
  std::uint64_t evaluations = 0;  // objective evaluations in all
  BoundedSearchFigures figures;
  std::string refusal;  // kRefused: the note that says why, naming the term or the point
};

// A single at or above v (the largest single beyond the range): the
// report's bound and margin never understate.
single single_above(ext v);

// The search on run's scaled problem (after scaling) with its objective.
BoundedExact bounded_exact(RunState& run, const ObjectiveTerms& terms, unsigned threads, const std::atomic<bool>* stop,
                           const std::function<void(const SeparableProgress&)>& progress = {});

}  // namespace cutbox
