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
//
// The candidates of each closing coordinate are walked depth first, the
// balance sums shared along each path, and every subtree whose candidates
// cannot put the closing coordinate within its bounds is passed over whole:
// the cost follows the vertices rather than the candidates.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <span>

#include "base/vectors.h"
#include "func/func_at.h"
#include "search/search_state.h"
#include "search/unit_spans.h"
#include "search/worker_pool.h"

namespace cutbox {

// Values many points in one call: `points` holds rows of `dimension`
// coordinates each, in the problem's own (unscaled) coordinates, and the
// call stores the value of row r in values[r] (a value left unwritten stays
// NaN).  Each value is then taken as a single: infinity or NaN is the
// "Overflow" of the module FUNC.  Workers call it at once from several
// threads, each with buffers of its own.
using BatchObjective =
    std::function<void(std::span<const single> points, std::size_t dimension, std::span<single> values)>;

struct VertexProblem {
  std::int16_t M = 0;
  SingleVector LO, HI;  // the scaled box
  SingleVector K;       // coefficients, for FUNC_AT's unscaling
  single TOTAL = 0;     // the balance A
  // The objective in place of the linked one, when set; every worker calls it,
  // so it must allow calls from several threads at once.
  UserObjective objective;
  // When set, the vertices are valued through it, in batches of up to
  // kBatchRows, instead of one by one through `objective`.
  BatchObjective batch;
};

// The most rows of one call of a batch objective.
inline constexpr std::size_t kBatchRows = 4096;

struct BestVertex {
  bool found = false;            // false: no candidate meets its bounds (empty polytope)
  single value = 0;              // objective value of the best vertex
  SingleVector point;            // the best vertex, scaled coordinates
  std::int16_t basis = 0;        // its closing coordinate
  std::uint64_t index = 0;       // its number in the enumeration order
  std::uint64_t vertices = 0;    // candidates that met their bounds (each evaluated once)
  std::uint64_t candidates = 0;  // candidates looked at
};

// The exact mode's tie rule: a vertex of `value` takes the place of the best
// one so far (none when !found) when its value is greater, or equal and it
// comes earlier in the enumeration order.
inline bool replaces_best(bool found, single value, single best_value, bool earlier) {
  return !found || value > best_value || (value == best_value && earlier);
}

// The scaled problem of a run (after scaling), with the run's own objective;
// M is at most kMaxExactVariables.
VertexProblem vertex_problem(const RunState& run);

// The share of the candidates done, in per cent: done * 100 / total in ext,
// rounded to single once (100 when there are none).
single candidate_share(std::uint64_t done, std::uint64_t total);

// The most variables whose M * 2^(M-1) candidates a 64-bit count holds.
inline constexpr int kMostCountedVariables = 59;

// Number of candidates: M * 2^(M-1); 0 past kMostCountedVariables (the
// bounded search's problems only).
std::uint64_t candidate_count(int M);

// The tie rule on the enumeration's numbers: replaces_best with "earlier"
// the smaller number.  The best under it is the same whatever the order in
// which the vertices come.
bool beats(single value, std::uint64_t index, const BestVertex& best);

// Folds `part`, the tally of some units of the enumeration, into `whole`:
// the counts added, the best kept by the tie rule.  Any grouping and order
// of the units gives the same whole, so a tally of the units done so far is
// all that a run's progress needs to carry.
void merge_tally(BestVertex& whole, const BestVertex& part);

// The units of work of an enumeration of M variables (a closing coordinate's
// subtree each), numbered in the order the threads take them.
std::uint64_t unit_count(int M);

// What an enumeration has done: the units done and their tally (the best
// vertex under the tie rule, the vertices and candidates counted).  An
// enumeration that starts from it walks the other units only and ends with
// the answer and counts of one that walked them all.
struct EnumerationRecord {
  UnitSpans done;
  BestVertex tally;
};

// An enumeration that resumes from a record and keeps its own as it goes.
struct EnumerationLedger {
  EnumerationRecord start;  // the units done before; empty for a fresh run
  // How often `keep` is called while the enumeration runs.
  std::chrono::nanoseconds period{std::chrono::seconds(5)};
  // Called on the calling thread with the record so far (the start's units
  // included): between rounds once `period` has passed since the last call,
  // and once at the end of the call, after a stop too (not after a fault).
  std::function<void(const EnumerationRecord&)> keep;
};

// Evaluates every vertex as enumerate_vertices does (with its arguments but
// the thread starter), somewhere else: on the processes of a job, say.
using VertexEnumerator = std::function<BestVertex(const VertexProblem& problem, unsigned threads,
                                                  const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                                  const std::atomic<bool>* stop, const EnumerationLedger* ledger)>;

// Evaluates every vertex on `threads` threads (0: one per core).  Ties keep
// the vertex that comes first in the enumeration order, so the answer does
// not depend on the number of threads, nor on whether the vertices are
// valued one by one or in batches (each thread gathers the vertices of its
// units until a batch is full or it runs out of units; at a stop the
// vertices gathered but not valued count as not met).  `progress` (optional) is called from
// the calling thread with (candidates done, candidates in all) every few tens
// of milliseconds; `stop` (optional) ends the enumeration early.  A thread
// that cannot be started leaves the work to those that could, down to the
// calling thread alone (`start_thread` in place of std::thread, for tests).
// Every thread is joined before the call returns or throws: the first fault,
// of the objective in any thread or of `progress`, is then raised in the
// calling thread.
//
// The work is cut into units (a closing coordinate's subtree each), taken by
// the threads of a WorkerPool; a unit's vertices are tallied in a BestVertex
// of its slot, and the slots' tallies are merged at the end.  A stop request
// is seen before each vertex is valued (before each unit with a batch
// objective): the unit it meets is left out of the tally.
//
// With a ledger the enumeration walks only the units its start has not
// done, and the result (its counts too) is that of the whole enumeration.
// The units then run in rounds, each ending with every unit of it whole (a
// batch objective's vertices gathered are valued at the end of each round,
// and at a stop too), so that a record handed to `keep` is always whole: a
// batch that a stop ends (its call throwing EvaluationStopped) leaves out
// every unit with a vertex in it, and what those units had valued before.
BestVertex enumerate_vertices(const VertexProblem& problem, unsigned threads,
                              const std::function<void(std::uint64_t, std::uint64_t)>& progress = {},
                              const std::atomic<bool>* stop = nullptr, const ThreadStarter& start_thread = {},
                              const EnumerationLedger* ledger = nullptr);

}  // namespace cutbox
