// Exact search by enumeration: every vertex of the box-and-balance polytope,
// evaluated through the same FUNC_AT as the search.
//
// A candidate has a closing coordinate b and every other coordinate on its
// lower or upper bound; coordinate b takes A minus the sum of the others
// (summed in double, in index order, rounded to single) and the candidate is a
// vertex when that lies within b's bounds.  Candidates are numbered
// (b - 1) * 2^(M-1) + pattern, bit k of the pattern putting the k-th of the
// other coordinates (in increasing order) on its upper bound.  For a convex
// objective the best vertex is the global maximum over the polytope;
// otherwise it is only the best vertex.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "base/vectors.h"
#include "func/func_at.h"
#include "search/search_state.h"

namespace cutbox {

struct VertexProblem {
  std::int16_t M = 0;
  SingleVector LO, HI;  // the scaled box
  SingleVector K;       // coefficients, for FUNC_AT's unscaling
  single TOTAL = 0;     // the balance A
  // The objective in place of the linked one, when set; every worker calls it,
  // so it must allow calls from several threads at once.
  UserObjective objective;
};

struct BestVertex {
  bool found = false;        // false: no candidate meets its bounds (empty polytope)
  single value = 0;          // objective value of the best vertex
  SingleVector point;        // the best vertex, scaled coordinates
  std::int16_t basis = 0;    // its closing coordinate
  std::uint64_t index = 0;   // its number in the enumeration order
  std::uint64_t vertices = 0;    // candidates that met their bounds (each evaluated once)
  std::uint64_t candidates = 0;  // candidates looked at
};

// The scaled problem of a run (after scaling), with the run's own objective.
VertexProblem vertex_problem(const RunState& run);

// The share of the candidates done, in per cent: done * 100 / total in ext,
// rounded to single once (100 when there are none).
single candidate_share(std::uint64_t done, std::uint64_t total);

// Number of candidates: M * 2^(M-1).
std::uint64_t candidate_count(int M);

// Evaluates every vertex on `threads` threads (0: one per core).  Ties keep
// the vertex that comes first in the enumeration order, so the answer does
// not depend on the number of threads.  `progress` (optional) is called from
// the calling thread with (candidates done, candidates in all) every few tens
// of milliseconds; `stop` (optional) ends the enumeration early.  A fault of
// the objective is raised in the calling thread after the workers have ended.
BestVertex enumerate_vertices(const VertexProblem& problem, unsigned threads,
                              const std::function<void(std::uint64_t, std::uint64_t)>& progress = {},
                              const std::atomic<bool>* stop = nullptr);

}  // namespace cutbox
