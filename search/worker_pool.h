// Worker pool: threads that take the items of a run of work, 0, 1, 2, ...,
// each item once, beside the calling thread.  The support steps of a cut,
// the evaluations a climb makes ahead of need and the units of the vertex
// enumeration all run on it.
//
// A run hands out its items in increasing order, so the items not yet taken
// when a run is cancelled all come after every item taken: a caller that
// applies outcomes in item order up to the first fault loses nothing by
// cancelling at the fault.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cutbox {

// Starts one thread running `work`, or throws when the system cannot
// (std::thread's own constructor throws std::system_error).
using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

struct WorkerPoolOptions {
  // How long an idle worker spins for the next run before it sleeps, and
  // the calling thread for the end of one: a run that follows the last within
  // a few microseconds (the climbs' batches) then costs no wake-up.
  std::chrono::nanoseconds spin{0};
  // False: the calling thread takes no items of run(); it only waits for the
  // workers.  A test seam: which thread meets an item is then certain.
  bool caller_takes_items = true;
  ThreadStarter start_thread;  // unset: std::thread
};

class WorkerPool {
 public:
  // Work on item `item` in slot `slot`: 0 .. workers() - 1 for the workers,
  // workers() for the calling thread.  Items of one run in the same slot
  // never overlap, so a slot may own a buffer.  A reference to the caller's
  // callable, which outlives the run: a run allocates nothing.
  class Work {
   public:
    template <class F>
    Work(const F& f)  // NOLINT(google-explicit-constructor): a lambda converts as it does to std::function
        : object_(&f),
          call_([](const void* o, unsigned slot, std::uint64_t item) { (*static_cast<const F*>(o))(slot, item); }) {}
    void operator()(unsigned slot, std::uint64_t item) const { call_(object_, slot, item); }

   private:
    const void* object_;
    void (*call_)(const void*, unsigned, std::uint64_t);
  };

  // Starts up to `workers` threads beside the calling one; a thread that
  // cannot be started leaves fewer (down to none).
  explicit WorkerPool(unsigned workers, WorkerPoolOptions options = {});
  // Joins every worker.  Never called during a run.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
  // Slots of a run: the workers and the calling thread.
  unsigned slots() const { return workers() + 1; }

  // The workers that take items of the runs from now on: 0 .. active - 1
  // (at most workers(); all of them at the start).  The threads of the
  // others end, and start again when their slots come back (one that cannot
  // start leaves the set smaller).  Between runs only.  Which worker takes an
  // item never shows in what the items leave, so a change never shows either.
  void set_active(unsigned active);
  unsigned active() const { return active_.load(std::memory_order_relaxed); }

  // Runs work(slot, n) for n = 0 .. items - 1, on the workers and (as the
  // options say) the calling thread, and returns when every item taken has
  // ended; a worker that took none is not waited for.  When a work throws,
  // the items not yet taken are skipped, and the first exception is thrown
  // here once the items taken have ended.  With no active workers the
  // calling thread takes every item, whatever the options.
  void run(std::uint64_t items, const Work& work);

  // Like run, with the calling thread watching instead of working: it calls
  // `watch` at once and then every `period` until the items have ended.
  // With no active workers it works itself and calls `watch` between items once
  // `period` has passed.  An exception of `watch` cancels the run and is
  // thrown once the items taken have ended.
  void run_watched(std::uint64_t items, const Work& work, std::chrono::nanoseconds period,
                   const std::function<void()>& watch);

  // The items of the current run not yet taken are skipped.  From any work
  // (or watch) of the run.
  void cancel() { ticket_.fetch_or(kCancelled, std::memory_order_acq_rel); }

 private:
  bool start(unsigned slot);
  void serve(unsigned slot, std::uint32_t generation);
  void begin(std::uint64_t items, const Work& work);
  bool take_one(unsigned slot, std::uint64_t run_number);
  void take_all(unsigned slot, std::uint64_t run_number);
  bool is_active(unsigned slot) const { return slot < active(); }
  bool all_ended() const { return ended_.load(std::memory_order_acquire) == items_.load(std::memory_order_relaxed); }
  void wait_for_end();
  void keep_fault();
  void finish();

  // The run's number (bits 40 and up), whether it was cancelled (bit 39) and
  // its next item (bits 0 to 38), in one word: a worker that comes late from
  // one run never takes an item of the next, and an item is run exactly when
  // it was taken before the cancel.
  static constexpr int kItemBits = 40;
  static constexpr std::uint64_t kItemMask = (std::uint64_t{1} << kItemBits) - 1;
  static constexpr std::uint64_t kCancelled = std::uint64_t{1} << (kItemBits - 1);
  static constexpr std::uint64_t kNextMask = kCancelled - 1;
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<std::uint64_t> items_{0};
  std::atomic<std::uint64_t> ended_{0};
  const Work* work_ = nullptr;  // the run's work: set before the run is published

  WorkerPoolOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::atomic<unsigned> active_{0};          // written under mutex_
  std::atomic<std::uint64_t> published_{0};  // the number of the latest run
  bool closing_ = false;
  std::exception_ptr fault_;                            // under mutex_
  std::vector<std::thread> threads_;                    // the thread of each slot
  std::vector<std::atomic<std::uint32_t>> generation_;  // of each slot's thread, written under mutex_
  std::vector<std::thread> retired_;                    // the last threads of slots that came back
};

}  // namespace cutbox
