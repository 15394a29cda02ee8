#include "search/support_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "base/messages.h"
#include "search/support_step.h"

namespace cutbox {
namespace {

void count_failure(RunState& run) {
  run.SUPPORT_FAILURES = to_single(wide(run.SUPPORT_FAILURES) + 1);
  run.display->support_failures(run.SUPPORT_FAILURES);
}

// The support steps one after the other on the calling thread.
void stretch_in_order(RunState& run, const SingleVector& VERTEX, int edges) {
  const int M = run.M;
  for (int u = 1; u <= edges; ++u) {
    for (int k = 1; k <= M; ++k) run.EDGE(k) = run.EDGES(k, u);
    std::string_view status;
    SUPPORT_STEP(run, run.EDGE, VERTEX, run.CRITERION, status);
    if (status == kSupportFail) count_failure(run);
    for (int k = 1; k <= M; ++k) run.EDGES(k, u) = run.EDGE(k);
  }
}

// The link's state after an evaluation, into the run's own link.
void take_link(RunState& run, std::uint64_t evaluations, const SingleVector& ARG, std::int16_t ARG_CURSOR) {
  run.objective_link.evaluations += evaluations;
  for (int i = 1; i <= run.N; ++i) run.objective_link.ARG(i) = ARG(i);
  run.objective_link.ARG_CURSOR = ARG_CURSOR;
}

}  // namespace

void stretch_edges(RunState& run, const SingleVector& VERTEX, int edges) {
  if (run.support_pool == nullptr) {
    stretch_in_order(run, VERTEX, edges);
    return;
  }
  run.support_pool->stretch(VERTEX, edges);
}

int threads_ahead(const RunState& run) {
  const SupportPool* pool = run.support_pool;
  if (pool == nullptr || pool->threads() < 2) return 1;
  if (pool->ahead_evaluation_seconds() > 0 && pool->seconds_per_evaluation() < pool->ahead_evaluation_seconds())
    return 1;
  return static_cast<int>(pool->threads());
}

int evaluations_ahead(const RunState& run) { return run.objective_link.ARG_CURSOR != 0 ? 1 : threads_ahead(run); }

void evaluate_ahead(RunState& run, const SingleVector* POINTS, int count, AheadEvaluation* RESULTS) {
  run.support_pool->evaluate(POINTS, count, RESULTS);
}

single take_ahead(RunState& run, AheadEvaluation& result) { return run.support_pool->take(result); }

SupportPool::SupportPool(RunState& run, const SearchControl& control, WorkerPoolOptions options)
    : run_(run),
      cap_(control.support_threads),
      parallel_evaluation_seconds_(control.parallel_evaluation_seconds),
      ahead_evaluation_seconds_(control.ahead_evaluation_seconds),
      options_(std::move(options)) {
  if (cap_ == 0) cap_ = std::max(1u, std::thread::hardware_concurrency());
  chosen_ = cap_ == 1;
  run.support_pool = this;
}

SupportPool::~SupportPool() {
  workers_.reset();
  run_.support_pool = nullptr;
}

void SupportPool::stretch(const SingleVector& VERTEX, int edges) {
  if (!chosen_ && !(parallel_evaluation_seconds_ > 0)) choose();
  // An objective that left its supplier's cursor off the start has broken
  // its contract: the next evaluation depends on the one before, so the
  // steps stay in order.
  if (threads() > 1 && edges > 1 && run_.objective_link.ARG_CURSOR == 0) {
    stretch_at_once(VERTEX, edges);
    return;
  }
  stretch_in_turn(VERTEX, edges);
}

void SupportPool::stretch_in_turn(const SingleVector& VERTEX, int edges) {
  const std::uint64_t before = run_.objective_link.evaluations;
  if (chosen_) {
    stretch_in_order(run_, VERTEX, edges);
    support_evaluations_ += run_.objective_link.evaluations - before;
    critical_evaluations_ += run_.objective_link.evaluations - before;
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  stretch_in_order(run_, VERTEX, edges);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t evaluations = run_.objective_link.evaluations - before;
  support_evaluations_ += evaluations;
  critical_evaluations_ += evaluations;
  if (evaluations == 0) return;
  // The cheapest cut: a cut that lost the processor to another process
  // does not make the objective look expensive.
  const double per_evaluation = seconds / static_cast<double>(evaluations);
  if (timed_evaluations_ == 0 || per_evaluation < seconds_per_evaluation_) seconds_per_evaluation_ = per_evaluation;
  timed_evaluations_ += evaluations;
  if (timed_evaluations_ >= kTimedEvaluations) choose();
}

void SupportPool::choose() {
  chosen_ = true;
  if (parallel_evaluation_seconds_ > 0 && seconds_per_evaluation_ < parallel_evaluation_seconds_) return;
  const unsigned useful = std::min(cap_, static_cast<unsigned>(std::max(1, run_.M - 1)));
  if (useful < 2) return;
  // An idle thread spins a few evaluations' time for the next hand-over, and
  // never long enough to matter on its own: a batch of the climbs follows
  // the last one within an evaluation or two, and waking a sleeping thread
  // takes about as long as a cheap evaluation.
  WorkerPoolOptions options = options_;
  options.spin = std::chrono::nanoseconds(static_cast<long long>(std::min(4 * seconds_per_evaluation_, 1e-3) * 1e9));
  workers_.emplace(useful - 1, std::move(options));
  if (workers_->workers() == 0) workers_.reset();
  links_.resize(threads());
}

void SupportPool::reset_links() {
  for (ObjectiveLink& link : links_) {
    link.user = run_.objective_link.user;
    link.ARG_CURSOR = 0;
  }
}

void SupportPool::stretch_at_once(const SingleVector& VERTEX, int edges) {
  const int M = run_.M;
  for (int u = 1; u <= edges; ++u) {
    Outcome& outcome = outcomes_[static_cast<std::size_t>(u)];
    for (int k = 1; k <= M; ++k) outcome.edge(k) = run_.EDGES(k, u);
    outcome.failed = false;
    outcome.evaluations = 0;
    outcome.fault = nullptr;
  }
  reset_links();
  const single record = run_.CRITERION;
  // A fault cancels the edges not yet begun: they all come after it, and
  // the sequential loop never reaches them.
  workers_->run(static_cast<std::uint64_t>(edges), [&](unsigned slot, std::uint64_t item) {
    ObjectiveLink& link = links_[slot];
    Outcome& outcome = outcomes_[item + 1];
    const std::uint64_t before = link.evaluations;
    try {
      std::string_view status;
      SUPPORT_STEP(run_, link, outcome.edge, VERTEX, record, status);
      outcome.failed = status == kSupportFail;
    } catch (...) {
      outcome.fault = std::current_exception();
      workers_->cancel();
    }
    outcome.evaluations = link.evaluations - before;
    copy_elements(outcome.ARG, link.ARG, run_.N);
    outcome.ARG_CURSOR = link.ARG_CURSOR;
  });

  std::array<std::uint64_t, kMaxEdges> busy{};  // per thread, with the cut's edges in order
  const std::size_t used = threads();
  for (int u = 1; u <= edges; ++u)
    *std::min_element(busy.begin(), busy.begin() + used) += outcomes_[static_cast<std::size_t>(u)].evaluations;
  critical_evaluations_ += *std::max_element(busy.begin(), busy.begin() + used);

  // The outcomes as the sequential loop leaves them, edge after edge.
  for (int u = 1; u <= edges; ++u) {
    Outcome& outcome = outcomes_[static_cast<std::size_t>(u)];
    take_link(run_, outcome.evaluations, outcome.ARG, outcome.ARG_CURSOR);
    support_evaluations_ += outcome.evaluations;
    for (int k = 1; k <= M; ++k) run_.EDGE(k) = outcome.edge(k);
    if (outcome.fault) std::rethrow_exception(std::exchange(outcome.fault, nullptr));
    if (outcome.failed) count_failure(run_);
    for (int k = 1; k <= M; ++k) run_.EDGES(k, u) = run_.EDGE(k);
  }
}

// Each point starts at the supplier's start, as the caller takes it only
// behind one that left the link there.
void SupportPool::evaluate(const SingleVector* POINTS, int count, AheadEvaluation* RESULTS) {
  for (int n = 0; n < count; ++n) {
    RESULTS[n].evaluations = 0;
    RESULTS[n].fault = nullptr;
  }
  reset_links();
  workers_->run(static_cast<std::uint64_t>(count), [&](unsigned slot, std::uint64_t n) {
    ObjectiveLink& link = links_[slot];
    AheadEvaluation& result = RESULTS[n];
    const std::uint64_t before = link.evaluations;
    link.ARG_CURSOR = 0;
    try {
      stop_point(run_);
      result.value = FUNC_AT(run_.N, run_.K, link, POINTS[n]);
    } catch (...) {
      result.fault = std::current_exception();
      workers_->cancel();
    }
    result.evaluations = link.evaluations - before;
    copy_elements(result.ARG, link.ARG, run_.N);
    result.ARG_CURSOR = link.ARG_CURSOR;
  });
  ++critical_evaluations_;
}

single SupportPool::take(AheadEvaluation& result) {
  take_link(run_, result.evaluations, result.ARG, result.ARG_CURSOR);
  ahead_evaluations_ += result.evaluations;
  if (result.fault) std::rethrow_exception(std::exchange(result.fault, nullptr));
  return result.value;
}

}  // namespace cutbox
