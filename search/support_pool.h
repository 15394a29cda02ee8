// The support steps of one cut on several threads.  The M - 1 steps of a cut
// read the record (VERTEX, CRITERION, DELTA_FUNC, M, N, K) and each writes
// only its own edge and what its evaluations leave in the objective link:
// nothing that another of them reads.  So they can run at once, each thread
// evaluating through a link of its own, as long as their outcomes (the
// stretched edges, the failure count and its display, the evaluation count,
// the link's last argument, a fault) are applied afterwards in the order of
// the edges: the run is then the sequential one to the last bit, at any
// number of threads.
//
// The same threads evaluate ahead of need for the rib climbs, where each
// evaluation decides whether the next is made: the points the run on one
// thread would evaluate next if nothing changed its course are evaluated at
// once, and the climb's evaluator (search/climb_evaluator.h) hands their
// outcomes out in the climb's own order for as long as its decisions follow
// that course, dropping the rest unseen.  The threads are a WorkerPool
// (search/worker_pool.h), started at the choice of several threads.  The objective
// is then called at points the run on one thread never evaluates; what it
// leaves there (its value, a fault, the evaluation count) never reaches the
// run.
//
// Threads pay only on an objective that is expensive (a simulation): the
// first support steps of a run are timed on the calling thread, and the
// threads start only when an evaluation took at least
// SearchControl::parallel_evaluation_seconds; the climbs use them from
// SearchControl::ahead_evaluation_seconds.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "search/search_control.h"
#include "search/search_state.h"
#include "search/thread_count.h"
#include "search/worker_pool.h"

namespace cutbox {

// Evaluations of the support steps timed on the calling thread before the
// choice between one thread and several.
inline constexpr std::uint64_t kTimedEvaluations = 256;

// Stretches edges 1..edges of run.EDGES from VERTEX through SUPPORT_STEP to
// the level CRITERION + DELTA_FUNC, in the order of the edges: a "FAIL" adds 1
// to SUPPORT_FAILURES and is shown, its edge staying as it was.  On the
// threads of run.support_pool once it has them, else on this thread; a fault
// of edge u (a stop request included) ends it after the outcomes of edges
// 1..u-1 and the evaluations of edge u up to the fault, the edges not yet
// begun being dropped.
void stretch_edges(RunState& run, const SingleVector& VERTEX, int edges);

// One evaluation made ahead of need, as FUNC_AT would have left it.
struct AheadEvaluation {
  single value = 0;
  std::uint64_t evaluations = 0;
  SingleVector ARG;
  std::int16_t ARG_CURSOR = 0;
  std::exception_ptr fault;
};

// The points worth evaluating at once while the objective's link is at its
// start: the threads of run.support_pool once it has them and an evaluation
// was timed at its ahead_evaluation_seconds or more, else 1.
int threads_ahead(const RunState& run);

// The points worth evaluating at once: the threads of run.support_pool once
// it has them and an evaluation was timed at its ahead_evaluation_seconds or
// more, else 1 (evaluate in turn through run.FUNC_AT).  Also 1 while the
// objective's link is off its start: the next evaluation then depends on the
// one before.
int evaluations_ahead(const RunState& run);

// Evaluates POINTS[0..count) at once on the threads of run.support_pool,
// each through a link of its own at its start and behind a stop point;
// RESULTS[n] is the outcome of POINTS[n].  Points behind one that faulted
// may be left unevaluated.  count is at most evaluations_ahead(run) and at
// least 2.
void evaluate_ahead(RunState& run, const SingleVector* POINTS, int count, AheadEvaluation* RESULTS);

// Makes the outcome the run's own, as if FUNC_AT had evaluated it now: the
// evaluation count and the link of run.objective_link, then its value, or
// its fault thrown.
single take_ahead(RunState& run, AheadEvaluation& result);

// The threads of one search.  Created before EXPLORE, it attaches itself to
// the run (run.support_pool) and detaches and joins every thread when it goes,
// on every path out of the search.
class SupportPool {
 public:
  // Up to control.support_threads threads, the calling one included, and
  // never more than the cut has edges, on the terms of control's evaluation
  // times (0: one per usable core; with control.adapt_threads, starting from
  // the cores the other work leaves free and adapted to the batches' times
  // as the run goes, search/thread_count.h).  A thread that cannot be
  // started leaves fewer.  `options` reach the worker pool (a test's seam).
  SupportPool(RunState& run, const SearchControl& control, WorkerPoolOptions options = {});
  ~SupportPool();
  SupportPool(const SupportPool&) = delete;
  SupportPool& operator=(const SupportPool&) = delete;

  // The threads the steps run on now: 1 until the choice, and after it if
  // one thread was chosen.
  unsigned threads() const { return workers_ ? workers_->active() + 1 : 1; }
  // Sets the threads of the batches from now on, 1 to the threads started,
  // in place of the run's own choice.  Between batches (a test's seam: the
  // result is the same at any count).
  void set_threads(unsigned threads);
  // The objective evaluations made by the support steps so far.
  std::uint64_t support_evaluations() const { return support_evaluations_; }
  // The support steps' share of the critical path: per cut on the threads,
  // the evaluations of the thread that ends last when each edge goes in order
  // to the first thread free (per cut in turn, all of its evaluations).
  // With the other evaluations it bounds what the threads can gain.
  // Evaluations made ahead of need count one per batch.
  std::uint64_t critical_evaluations() const { return critical_evaluations_; }
  // The evaluations of the run taken from those made ahead of need.
  std::uint64_t ahead_evaluations() const { return ahead_evaluations_; }
  // The mean thread count of the batches run on the threads (0 before the
  // first).
  double mean_threads() const {
    return batches_ == 0 ? 0 : static_cast<double>(batch_threads_) / static_cast<double>(batches_);
  }
  // The seconds per evaluation of the cheapest timed cut (0 before the first).
  double seconds_per_evaluation() const { return seconds_per_evaluation_; }
  // The time per evaluation from which the climbs evaluate ahead of need.
  double ahead_evaluation_seconds() const { return ahead_evaluation_seconds_; }

  // What stretch_edges, evaluate_ahead and take_ahead do once the run has
  // this pool.
  void stretch(const SingleVector& VERTEX, int edges);
  void evaluate(const SingleVector* POINTS, int count, AheadEvaluation* RESULTS);
  single take(AheadEvaluation& result);

 private:
  // What one support step leaves, applied in the order of the edges.
  struct Outcome {
    SingleVector edge;
    bool failed = false;
    std::uint64_t evaluations = 0;
    SingleVector ARG;  // the link as the step's last evaluation left it
    std::int16_t ARG_CURSOR = 0;
    std::exception_ptr fault;
  };

  void stretch_in_turn(const SingleVector& VERTEX, int edges);
  void stretch_at_once(const SingleVector& VERTEX, int edges);
  void choose();
  // Each slot's link at the supplier's start, with the run's objective.
  void reset_links();
  // A batch that took `seconds` and made `evaluations`, to the governor
  // when the run chooses its count.
  void timed(double seconds, std::uint64_t evaluations);

  RunState& run_;
  unsigned cap_;
  bool adaptive_;  // the count is the run's to choose
  double parallel_evaluation_seconds_;
  double ahead_evaluation_seconds_;
  WorkerPoolOptions options_;
  bool chosen_ = false;
  std::uint64_t timed_evaluations_ = 0;
  double seconds_per_evaluation_ = 0;
  std::uint64_t support_evaluations_ = 0;
  std::uint64_t critical_evaluations_ = 0;
  std::uint64_t ahead_evaluations_ = 0;
  std::uint64_t batches_ = 0, batch_threads_ = 0;

  std::array<Outcome, kMaxEdges + 1> outcomes_{};  // element u: edge u
  std::vector<ObjectiveLink> links_;               // one per slot of the workers
  std::optional<WorkerPool> workers_;              // from the choice of several threads on
  std::optional<ThreadGovernor> governor_;         // with workers_ when adaptive_
};

}  // namespace cutbox
