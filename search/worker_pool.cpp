#include "search/worker_pool.h"

#include <utility>

namespace cutbox {

WorkerPool::WorkerPool(unsigned workers, WorkerPoolOptions options) : options_(std::move(options)) {
  threads_.reserve(workers);
  generation_ = std::vector<std::atomic<std::uint32_t>>(workers);
  // Active before they start, so that none leaves on its way in.
  active_.store(workers, std::memory_order_relaxed);
  for (unsigned slot = 0; slot < workers; ++slot) {
    if (!start(slot)) break;
  }
  if (threads_.size() < workers) {
    const std::lock_guard<std::mutex> lock(mutex_);
    active_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  for (std::thread& thread : retired_) thread.join();
}

bool WorkerPool::start(unsigned slot) {
  const std::uint32_t generation = generation_[slot].load(std::memory_order_relaxed);
  try {
    std::function<void()> serve_slot = [this, slot, generation] { serve(slot, generation); };
    std::thread thread =
        options_.start_thread ? options_.start_thread(std::move(serve_slot)) : std::thread(std::move(serve_slot));
    if (slot < threads_.size()) {
      threads_[slot] = std::move(thread);
    } else {
      threads_.push_back(std::move(thread));
    }
    return true;
  } catch (...) {
    return false;  // no more threads (a process limit, no memory for a stack): fewer slots
  }
}

template <class Done>
static void spin_until(std::chrono::nanoseconds spin, Done done) {
  if (done() || spin.count() <= 0) return;
  const auto until = std::chrono::steady_clock::now() + spin;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

void WorkerPool::serve(unsigned slot, std::uint32_t generation) {
  const auto mine = [&] { return is_active(slot) && generation_[slot].load(std::memory_order_relaxed) == generation; };
  std::uint64_t seen = 0;
  for (;;) {
    spin_until(options_.spin, [&] { return !mine() || published_.load(std::memory_order_acquire) != seen; });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || !mine() || published_.load(std::memory_order_relaxed) != seen; });
      // Out of the active set a worker ends rather than sleeps: beside
      // sleeping threads of its process the kernel often put a working one
      // on the calling thread's core (measured on runs of two items: a worker
      // alone took half of them, one beside 13 sleeping threads often a
      // tenth).
      if (closing_ || !mine()) return;
      seen = published_.load(std::memory_order_relaxed);
    }
    take_all(slot, seen);
  }
}

void WorkerPool::set_active(unsigned active) {
  if (active > workers()) active = workers();
  const unsigned before = this->active();
  if (active < before) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      active_.store(active, std::memory_order_relaxed);
    }
    wake_.notify_all();
    return;
  }
  // A slot coming back gets a new thread at once, of a new generation: the
  // last one may not have had the core to end yet (on a busy machine a wait
  // for it could take a time slice), and ends on its own once it sees that
  // the slot is no longer its own.  The retired ones are joined once there
  // are as many as slots, long after they ended.
  for (unsigned slot = before; slot < active; ++slot) {
    if (retired_.size() >= workers()) {
      for (std::thread& thread : retired_) thread.join();
      retired_.clear();
    }
    if (threads_[slot].joinable()) retired_.push_back(std::move(threads_[slot]));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      generation_[slot].fetch_add(1, std::memory_order_relaxed);
      active_.store(slot + 1, std::memory_order_relaxed);
    }
    wake_.notify_all();  // the last thread, if it sleeps, ends
    if (!start(slot)) {
      const std::lock_guard<std::mutex> lock(mutex_);
      active_.store(slot, std::memory_order_relaxed);
      return;
    }
  }
}

void WorkerPool::begin(std::uint64_t items, const Work& work) {
  const std::uint64_t run_number = published_.load(std::memory_order_relaxed) + 1;
  // The last run's ticket goes first, its item past any count: a worker that
  // read it before the new count is set can no longer take an item with it.
  ticket_.store((run_number << kItemBits) | kItemMask, std::memory_order_release);
  ended_.store(0, std::memory_order_relaxed);
  // Release, as the worker's acquire of it: one that sees the new count sees
  // the last run's ticket gone.
  items_.store(items, std::memory_order_release);
  work_ = &work;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    fault_ = nullptr;
    ticket_.store(run_number << kItemBits, std::memory_order_release);
    published_.store(run_number, std::memory_order_release);
  }
  wake_.notify_all();
}

// One item of run `run_number`, worked on unless the run was cancelled; false
// when none is left or the run is over.
bool WorkerPool::take_one(unsigned slot, std::uint64_t run_number) {
  std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
  std::uint64_t item = 0;
  for (;;) {
    if ((ticket >> kItemBits) != run_number) return false;
    item = ticket & kNextMask;
    if (item >= items_.load(std::memory_order_acquire)) return false;
    if (ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) break;
  }
  if ((ticket & kCancelled) == 0) {
    try {
      (*work_)(slot, item);
    } catch (...) {
      keep_fault();
    }
  }
  // Read first: once the last item has ended, the next run may begin.
  const std::uint64_t items = items_.load(std::memory_order_relaxed);
  if (ended_.fetch_add(1, std::memory_order_acq_rel) + 1 == items) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    finished_.notify_all();
  }
  return true;
}

void WorkerPool::take_all(unsigned slot, std::uint64_t run_number) {
  while (take_one(slot, run_number)) {
  }
}

void WorkerPool::wait_for_end() {
  spin_until(options_.spin, [&] { return all_ended(); });
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return all_ended(); });
}

void WorkerPool::keep_fault() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!fault_) fault_ = std::current_exception();
  cancel();
}

void WorkerPool::finish() {
  work_ = nullptr;
  std::exception_ptr fault;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    fault = std::exchange(fault_, nullptr);
  }
  if (fault) std::rethrow_exception(fault);
}

void WorkerPool::run(std::uint64_t items, const Work& work) {
  begin(items, work);
  if (options_.caller_takes_items || active() == 0) take_all(workers(), published_.load(std::memory_order_relaxed));
  wait_for_end();
  finish();
}

void WorkerPool::run_watched(std::uint64_t items, const Work& work, std::chrono::nanoseconds period,
                             const std::function<void()>& watch) {
  begin(items, work);
  try {
    watch();
    if (active() == 0) {
      const std::uint64_t run_number = published_.load(std::memory_order_relaxed);
      auto last = std::chrono::steady_clock::now();
      while (take_one(workers(), run_number)) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < period) continue;
        last = now;
        watch();
      }
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!finished_.wait_for(lock, period, [&] { return all_ended(); })) {
        lock.unlock();
        watch();
        lock.lock();
      }
    }
  } catch (...) {
    keep_fault();
  }
  // Alone, the calling thread passes over what a cancel left untaken.
  if (active() == 0) take_all(workers(), published_.load(std::memory_order_relaxed));
  wait_for_end();
  finish();
}

}  // namespace cutbox
