// What the orchestration of one search sets and learns beside the method's
// shared state (search/search_state.h): the threads of the support steps and
// when they pay, and how the search ended.  The driver's call of the search
// owns one per run; the search itself reads none of it but through its
// SupportPool.
#pragma once

namespace cutbox {

// Below this time per evaluation the support steps of a cut stay on one
// thread.  Measured at M = 10 and 20 on 15 cores, threads break even at about
// 0.7 us per evaluation and give 1.5 times at 2 us; below M = 10 the cuts are
// smaller and the hand-over weighs more.
inline constexpr double kParallelEvaluationSeconds = 2e-6;

// Below this time per evaluation the rib climbs evaluate in turn even when
// the support steps have threads: a batch ahead of need costs its hand-over
// to every thread, and a climb often takes only its first few points.
// Measured on 15 cores at M = 20: 8 us gives 1.1 times with the batches
// against 1.8 without, 10 us 2.3 to 3.2, 20 us 4.1.
inline constexpr double kAheadEvaluationSeconds = 10e-6;

struct SearchControl {
  // The support steps of a cut run on up to support_threads threads (0: one
  // per usable core) once an evaluation has been timed at
  // parallel_evaluation_seconds or more (0: at once, whatever it takes); the
  // climbs evaluate ahead of need on those threads once an evaluation has
  // been timed at ahead_evaluation_seconds or more (0: whenever they are
  // there).  Read by the SupportPool at its creation (search/support_pool.h).
  // The result is the same.
  unsigned support_threads = 1;
  // With support_threads 0: the count of the batches adapted to the machine
  // (search/thread_count.h) instead of one per core.  Off by default: under
  // a load of 13 on 15 cores it measured 1.01 and 1.10 times one per core's
  // time, 0.90 on a quiet machine, within the noise of such runs
  // (docs/performance.md, the search on a shared machine).
  bool adapt_threads = false;
  double parallel_evaluation_seconds = kParallelEvaluationSeconds;
  double ahead_evaluation_seconds = kAheadEvaluationSeconds;

  // How the search ended: at a stop request or at the deepest recursion
  // level (then both are set), the best point found so far taken as its answer.
  bool interrupted = false;
  bool depth_exhausted = false;
};

}  // namespace cutbox
