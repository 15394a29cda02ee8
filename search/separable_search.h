// The bounded vertex search for a separable objective, f(x) = term(1, x(1))
// + ... + term(M, x(M)) with each term convex: the best vertex of the
// box-and-balance polytope found, and proved, without visiting every vertex.
//
// A branch and bound over the enumeration's candidates (search/
// vertex_enumeration.h): a node fixes some coordinates on an end, leaves the
// others free, and may name the closing coordinate b with an interval of its
// own.  Its bound is the greatest secant sum over its part of the polytope
// (search/secant_bound.h).  A node is split on the coordinate where that
// maximum stops: on its two ends and as the closing coordinate when none is
// named yet; on its two ends when it is not the closing one; otherwise b's
// interval is split at the maximum, or, when the maximum is a vertex already
// evaluated, some other free coordinate on its two ends.  Each node evaluates
// the vertex its maximum names, with the enumeration's arithmetic: the same
// point, the same value, and its tie rule between equal values.
//
// The bound is in the terms; the answer is the objective evaluated in single.
// They differ by at most the margin (search/term_sum_check.h over the largest
// magnitude of each term).  Faithful mode prunes a node only when its bound
// plus the margin lies below the best value: every vertex that could reach
// the best value, or tie with it and come earlier, is evaluated, so the answer
// is the enumeration's.  Otherwise a node is pruned when its bound does not
// exceed the best term sum evaluated: no vertex is better than the answer by
// more than the gap plus the margin.
//
// Best first, by the bound of the node's parent; when the open nodes would
// pass kOpenNodeBytes the workers go on depth first with what they hold.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/numerics.h"
#include "func/func_at.h"
#include "func/objective_terms.h"
#include "search/term_convexity_check.h"
#include "search/vertex_enumeration.h"

namespace cutbox {

// The open nodes' memory at most, before the search goes on depth first.
inline constexpr std::size_t kOpenNodeBytes = std::size_t{1} << 30;
// Points of the box at which the terms are checked against the objective
// before the search (every vertex evaluated is checked as well).
inline constexpr int kSumSamples = 16;

struct SeparableProblem {
  std::int16_t M = 0;
  std::vector<single> LO, HI, K;  // the scaled box and the coefficients, element i - 1
  single TOTAL = 0;
  ObjectiveTerms terms;
  // The objective as FUNC_AT evaluates it (unset: the linked one).  Every
  // worker calls it, so it must allow calls from several threads at once.
  UserObjective objective;
  // The enumeration's answer; separable_problem sets it where the plain
  // enumeration runs (M up to kMaxExactVariables), and past it the proof
  // within the margin suffices.
  bool faithful = true;
  std::size_t open_node_cap = 0;  // open nodes at most; 0: from kOpenNodeBytes
};

// The enumeration's problem with the terms.
SeparableProblem separable_problem(const VertexProblem& problem, const ObjectiveTerms& terms);
// The scaled problem of a run (after scaling), of any size, with the run's
// own objective and the terms.
SeparableProblem separable_problem(const RunState& run, const ObjectiveTerms& terms);

enum class SeparableOutcome : std::uint8_t {
  kComplete,       // every node closed
  kStopped,        // a stop request: the best vertex so far, with the bound so far
  kEmpty,          // no vertex
  kNotConvex,      // a term failed the convexity check: no search
  kTermsDoNotSum,  // at some point the terms' sum is not the objective: no answer
};

struct SeparableResult {
  SeparableOutcome outcome = SeparableOutcome::kEmpty;
  bool found = false;
  single value = 0;           // the objective at the best vertex
  std::vector<single> point;  // the best vertex, scaled, element i - 1
  std::int16_t basis = 0;     // its closing coordinate
  std::uint64_t index = 0;    // its number in the enumeration order (M <= 58)
  // Every vertex's value is at most bound + margin; gap = bound - value.
  ext bound = 0, margin = 0, gap = 0;
  std::uint64_t nodes = 0;        // nodes whose bound was taken
  std::uint64_t vertices = 0;     // objective evaluations at vertices
  std::uint64_t evaluations = 0;  // objective evaluations in all: the vertices and the sum check's points
  std::uint64_t term_evaluations = 0;
  bool depth_first = false;  // the open nodes reached their cap
  TermConvexity convexity;   // the check of the terms
  // kTermsDoNotSum: the point (problem's own coordinates), the objective's
  // value there and the sum of the terms.
  std::vector<single> mismatch_x;
  single mismatch_value = 0;
  ext mismatch_sum = 0;
};

// How far the search has come: the best value so far (when found) and the
// greatest bound of the nodes still open.
struct SeparableProgress {
  bool found = false;
  single value = 0;
  ext bound = 0;
  std::uint64_t nodes = 0, vertices = 0;
};

// The search on `threads` threads (0: one per core).  The answer does not
// depend on the number of threads in faithful mode.  `stop` (optional) ends
// it early.  `progress` (optional) is called from the calling thread every
// few tens of milliseconds between its nodes.  The first fault of the
// objective or of a term, or of `progress`, in any thread, is raised in the
// calling thread once every thread has ended.
SeparableResult bounded_vertex_search(const SeparableProblem& problem, unsigned threads,
                                      const std::atomic<bool>* stop = nullptr,
                                      const std::function<void(const SeparableProgress&)>& progress = {});

}  // namespace cutbox
