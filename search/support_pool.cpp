#include "search/support_pool.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <system_error>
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

}  // namespace

void stretch_edges(RunState& run, const SingleVector& VERTEX, int edges) {
  SupportPool* pool = run.support_pool;
  if (pool == nullptr) {
    stretch_in_order(run, VERTEX, edges);
    return;
  }
  if (!pool->chosen_ && !(run.parallel_evaluation_seconds > 0)) pool->choose(run);
  // An objective that left its supplier's cursor off the start has broken
  // its contract: the next evaluation depends on the one before, so the
  // steps stay in order.
  if (pool->threads() > 1 && edges > 1 && run.objective_link.ARG_CURSOR == 0) {
    pool->stretch_at_once(run, VERTEX, edges);
    return;
  }
  pool->stretch_in_turn(run, VERTEX, edges);
}

SupportPool::SupportPool(RunState& run) : run_(run), cap_(run.support_threads) {
  if (cap_ == 0) cap_ = std::max(1u, std::thread::hardware_concurrency());
  chosen_ = cap_ == 1;
  run.support_pool = this;
}

SupportPool::~SupportPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  run_.support_pool = nullptr;
}

void SupportPool::stretch_in_turn(RunState& run, const SingleVector& VERTEX, int edges) {
  const std::uint64_t before = run.objective_link.evaluations;
  if (chosen_) {
    stretch_in_order(run, VERTEX, edges);
    support_evaluations_ += run.objective_link.evaluations - before;
    critical_evaluations_ += run.objective_link.evaluations - before;
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  stretch_in_order(run, VERTEX, edges);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t evaluations = run.objective_link.evaluations - before;
  support_evaluations_ += evaluations;
  critical_evaluations_ += evaluations;
  if (evaluations == 0) return;
  // The cheapest cut: a cut that lost the processor to another process
  // does not make the objective look expensive.
  const double per_evaluation = seconds / static_cast<double>(evaluations);
  if (timed_evaluations_ == 0 || per_evaluation < seconds_per_evaluation_) seconds_per_evaluation_ = per_evaluation;
  timed_evaluations_ += evaluations;
  if (timed_evaluations_ >= kTimedEvaluations) choose(run);
}

void SupportPool::choose(const RunState& run) {
  chosen_ = true;
  if (run.parallel_evaluation_seconds > 0 && seconds_per_evaluation_ < run.parallel_evaluation_seconds) return;
  const unsigned useful = std::min(cap_, static_cast<unsigned>(std::max(1, run.M - 1)));
  start_workers(useful - 1);
}

template <class Done>
void SupportPool::spin_until(Done done) const {
  if (done()) return;
  const auto until = std::chrono::steady_clock::now() + spin_;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

void SupportPool::start_workers(unsigned count) {
  if (count == 0) return;
  // A few evaluations' time, and never long enough to matter on its own.
  spin_ = std::chrono::nanoseconds(static_cast<long long>(std::min(4 * seconds_per_evaluation_, 1e-3) * 1e9));
  links_.resize(count);
  workers_.reserve(count);
  // Signals stay with the calling thread, as in a run without workers.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  for (unsigned slot = 0; slot < count; ++slot) {
    try {
      workers_.emplace_back(&SupportPool::work, this, slot);
    } catch (const std::system_error&) {
      break;  // fewer threads
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void SupportPool::work(unsigned slot) {
  std::uint64_t seen = 0;
  for (;;) {
    spin_until([&] { return cut_number_.load(std::memory_order_acquire) != seen; });
    Task task = Task::kEdges;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || cut_number_.load(std::memory_order_relaxed) != seen; });
      if (closing_) return;
      seen = cut_number_.load(std::memory_order_relaxed);
      task = task_;
    }
    take(task, links_[slot], seen);
  }
}

// The next item (edge or point) of hand-over BATCH, or 0 when none is left
// or the hand-over is no longer BATCH: a thread that comes late never takes
// from the next one, whose items it has not seen.
int SupportPool::next_item(std::uint64_t batch) {
  std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
  for (;;) {
    const auto next = static_cast<int>(ticket & 0xffff);
    const auto items = static_cast<int>((ticket >> 16) & 0xffff);
    if ((ticket >> 32) != (batch & 0xffffffff) || next > items) return 0;
    if (ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) return next;
  }
}

// An item done (or skipped); the last one wakes the calling thread.
void SupportPool::item_done() {
  // Read first: once the last item is counted, the next hand-over may begin.
  const int items = items_;
  if (items_done_.fetch_add(1, std::memory_order_acq_rel) + 1 != items) return;
  { const std::lock_guard<std::mutex> lock(mutex_); }
  finished_.notify_one();
}

// Takes the next edge not yet taken until none is left.  An edge behind one
// that faulted is skipped: the sequential run never reaches it.
void SupportPool::take_edges(ObjectiveLink& link, std::uint64_t batch) {
  for (;;) {
    const int u = next_item(batch);
    if (u == 0) return;
    const int fault = first_fault_.load(std::memory_order_relaxed);
    if (fault != 0 && u > fault) {
      item_done();
      continue;
    }
    Outcome& outcome = outcomes_[static_cast<std::size_t>(u)];
    const std::uint64_t before = link.evaluations;
    try {
      std::string_view status;
      SUPPORT_STEP(run_, link, outcome.edge, *vertex_, record_, status);
      outcome.failed = status == kSupportFail;
    } catch (...) {
      outcome.fault = std::current_exception();
      int lowest = first_fault_.load(std::memory_order_relaxed);
      while ((lowest == 0 || u < lowest) &&
             !first_fault_.compare_exchange_weak(lowest, u, std::memory_order_relaxed)) {
      }
    }
    outcome.evaluations = link.evaluations - before;
    outcome.ARG = link.ARG;
    outcome.ARG_CURSOR = link.ARG_CURSOR;
    item_done();
  }
}

void SupportPool::take(Task task, ObjectiveLink& link, std::uint64_t batch) {
  if (task == Task::kEdges)
    take_edges(link, batch);
  else
    take_points(link, batch);
}

// The calling thread takes items like the workers and returns when every
// item is done; a worker that took none is not waited for, so a thread the
// machine keeps off its core holds up only the items it has taken.
void SupportPool::run_on_all(const RunState& run, Task task, int items) {
  first_fault_.store(0, std::memory_order_relaxed);
  items_ = items;
  items_done_.store(0, std::memory_order_relaxed);
  own_link_.user = run.objective_link.user;
  own_link_.ARG_CURSOR = 0;
  std::uint64_t batch = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (ObjectiveLink& link : links_) {
      link.user = run.objective_link.user;
      link.ARG_CURSOR = 0;
    }
    task_ = task;
    batch = cut_number_.load(std::memory_order_relaxed) + 1;
    ticket_.store(((batch & 0xffffffff) << 32) | (static_cast<std::uint64_t>(items) << 16) | 1,
                  std::memory_order_release);
    cut_number_.store(batch, std::memory_order_release);
  }
  wake_.notify_all();
  take(task, own_link_, batch);
  const auto all_done = [&] { return items_done_.load(std::memory_order_acquire) == items_; };
  spin_until(all_done);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, all_done);
  }
}

// Like take_edges, a point at a time; each starts at the supplier's start,
// as the caller takes it only behind one that left the link there.
void SupportPool::take_points(ObjectiveLink& link, std::uint64_t batch) {
  for (;;) {
    const int n = next_item(batch);
    if (n == 0) return;
    const int fault = first_fault_.load(std::memory_order_relaxed);
    if (fault != 0 && n > fault) {
      item_done();
      continue;
    }
    AheadEvaluation& result = results_[n - 1];
    const std::uint64_t before = link.evaluations;
    link.ARG_CURSOR = 0;
    try {
      result.value = FUNC_AT(run_.N, run_.K, link, points_[n - 1]);
    } catch (...) {
      result.fault = std::current_exception();
      int lowest = first_fault_.load(std::memory_order_relaxed);
      while ((lowest == 0 || n < lowest) &&
             !first_fault_.compare_exchange_weak(lowest, n, std::memory_order_relaxed)) {
      }
    }
    result.evaluations = link.evaluations - before;
    result.ARG = link.ARG;
    result.ARG_CURSOR = link.ARG_CURSOR;
    item_done();
  }
}

int evaluations_ahead(const RunState& run) {
  const SupportPool* pool = run.support_pool;
  if (pool == nullptr || pool->threads() < 2 || run.objective_link.ARG_CURSOR != 0) return 1;
  if (run.ahead_evaluation_seconds > 0 && pool->seconds_per_evaluation() < run.ahead_evaluation_seconds) return 1;
  return static_cast<int>(pool->threads());
}

void evaluate_ahead(RunState& run, const SingleVector* POINTS, int count, AheadEvaluation* RESULTS) {
  SupportPool& pool = *run.support_pool;
  for (int n = 0; n < count; ++n) {
    RESULTS[n].evaluations = 0;
    RESULTS[n].fault = nullptr;
  }
  pool.points_ = POINTS;
  pool.results_ = RESULTS;
  pool.run_on_all(run, SupportPool::Task::kPoints, count);
  ++pool.critical_evaluations_;
}

single take_ahead(RunState& run, AheadEvaluation& result) {
  run.objective_link.evaluations += result.evaluations;
  run.support_pool->ahead_evaluations_ += result.evaluations;
  for (int i = 1; i <= run.N; ++i) run.objective_link.ARG(i) = result.ARG(i);
  run.objective_link.ARG_CURSOR = result.ARG_CURSOR;
  if (result.fault) std::rethrow_exception(std::exchange(result.fault, nullptr));
  return result.value;
}

void SupportPool::stretch_at_once(RunState& run, const SingleVector& VERTEX, int edges) {
  const int M = run.M;
  vertex_ = &VERTEX;
  record_ = run.CRITERION;
  for (int u = 1; u <= edges; ++u) {
    Outcome& outcome = outcomes_[static_cast<std::size_t>(u)];
    for (int k = 1; k <= M; ++k) outcome.edge(k) = run.EDGES(k, u);
    outcome.failed = false;
    outcome.evaluations = 0;
    outcome.fault = nullptr;
  }
  run_on_all(run, Task::kEdges, edges);

  std::array<std::uint64_t, kMaxEdges> busy{};  // per thread, with the cut's edges in order
  const std::size_t used = threads();
  for (int u = 1; u <= edges; ++u)
    *std::min_element(busy.begin(), busy.begin() + used) += outcomes_[static_cast<std::size_t>(u)].evaluations;
  critical_evaluations_ += *std::max_element(busy.begin(), busy.begin() + used);

  // The outcomes as the sequential loop leaves them, edge after edge.
  for (int u = 1; u <= edges; ++u) {
    Outcome& outcome = outcomes_[static_cast<std::size_t>(u)];
    run.objective_link.evaluations += outcome.evaluations;
    support_evaluations_ += outcome.evaluations;
    for (int i = 1; i <= run.N; ++i) run.objective_link.ARG(i) = outcome.ARG(i);
    run.objective_link.ARG_CURSOR = outcome.ARG_CURSOR;
    for (int k = 1; k <= M; ++k) run.EDGE(k) = outcome.edge(k);
    if (outcome.fault) std::rethrow_exception(std::exchange(outcome.fault, nullptr));
    if (outcome.failed) count_failure(run);
    for (int k = 1; k <= M; ++k) run.EDGES(k, u) = run.EDGE(k);
  }
}

}  // namespace cutbox
