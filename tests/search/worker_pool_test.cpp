// The worker pool on its own: every item once, the slots apart, the first
// fault back in the calling thread with the items not yet taken skipped,
// fewer threads when they cannot start, the watched run, many runs in a
// row, and the active set shrunk and grown between runs.  The calling thread that takes no items makes "a worker met
// it" certain wherever a test needs it.
#include "search/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace cutbox {
namespace {

WorkerPoolOptions caller_waits() {
  WorkerPoolOptions options;
  options.caller_takes_items = false;
  return options;
}

TEST(WorkerPool, EveryItemRunsOnceInASlotOfItsOwn) {
  struct Case {
    unsigned workers;
    bool caller_takes_items;
    std::uint64_t items;
  };
  const Case cases[] = {{0, true, 50},   {0, false, 50},   {1, true, 50}, {1, false, 50},
                        {3, true, 1000}, {3, false, 1000}, {3, true, 0},  {3, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, items " + std::to_string(c.items) +
                 (c.caller_takes_items ? ", the caller works" : ", the caller waits"));
    WorkerPoolOptions options;
    options.caller_takes_items = c.caller_takes_items;
    WorkerPool pool(c.workers, options);
    ASSERT_EQ(pool.workers(), c.workers);
    std::vector<std::atomic<int>> runs(c.items);
    std::vector<std::atomic<int>> busy(pool.slots());
    std::atomic<bool> overlap{false}, on_caller{false};
    const std::thread::id caller = std::this_thread::get_id();
    pool.run(c.items, [&](unsigned slot, std::uint64_t item) {
      if (busy[slot].fetch_add(1) != 0) overlap = true;
      if (std::this_thread::get_id() == caller) on_caller = true;
      ++runs[item];
      busy[slot].fetch_sub(1);
    });
    for (std::uint64_t n = 0; n < c.items; ++n) EXPECT_EQ(runs[n].load(), 1) << "item " << n;
    EXPECT_FALSE(overlap);
    // Alone, the calling thread works whatever the options say.
    if (!c.caller_takes_items && c.workers > 0) {
      EXPECT_FALSE(on_caller);
    }
  }
}

TEST(WorkerPool, AFaultOfAWorkerComesBackAndTheItemsNotYetTakenAreSkipped) {
  // One worker takes the items in order, the calling thread none: the fault
  // at item 3 is met on the worker, and items 4 and on never run.
  WorkerPool pool(1, caller_waits());
  std::vector<std::uint64_t> ran;
  std::thread::id met_on;
  const auto work = [&](unsigned /*slot*/, std::uint64_t item) {
    ran.push_back(item);
    if (item == 3) {
      met_on = std::this_thread::get_id();
      throw std::runtime_error("fault at 3");
    }
  };
  try {
    pool.run(10, work);
    ADD_FAILURE() << "the fault did not come back";
  } catch (const std::runtime_error& fault) {
    EXPECT_STREQ(fault.what(), "fault at 3");
  }
  EXPECT_NE(met_on, std::this_thread::get_id());
  EXPECT_EQ(ran, (std::vector<std::uint64_t>{0, 1, 2, 3}));

  // The pool serves the next run whole.
  ran.clear();
  pool.run(5, [&](unsigned, std::uint64_t item) { ran.push_back(item); });
  EXPECT_EQ(ran, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
}

TEST(WorkerPool, OneOfSeveralFaultsComesBackOnceEveryItemTakenHasEnded) {
  WorkerPool pool(4, caller_waits());
  std::atomic<int> ended{0}, taken{0};
  try {
    pool.run(64, [&](unsigned, std::uint64_t item) {
      ++taken;
      // Each worker holds its item a while: the first fault cancels the run
      // long before the 64 items are taken.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++ended;
      throw std::runtime_error("fault at " + std::to_string(item));
    });
    ADD_FAILURE() << "no fault came back";
  } catch (const std::runtime_error& fault) {
    EXPECT_EQ(std::string(fault.what()).rfind("fault at ", 0), 0u) << fault.what();
  }
  EXPECT_EQ(ended.load(), taken.load());
  EXPECT_LT(taken.load(), 64);
}

TEST(WorkerPool, ACancelSkipsTheItemsNotYetTakenWithoutAFault) {
  WorkerPool pool(1, caller_waits());
  std::vector<std::uint64_t> ran;
  pool.run(10, [&](unsigned, std::uint64_t item) {
    ran.push_back(item);
    if (item == 5) pool.cancel();
  });
  EXPECT_EQ(ran, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
}

TEST(WorkerPool, EveryItemTakenBeforeACancelRunsWhateverTheThreads) {
  // Item k cancels: the items before it were all taken before it, so every
  // one of them runs, however the threads interleave; a caller that applies
  // outcomes in order up to k relies on it.
  WorkerPool pool(4);
  for (int round = 0; round < 3000; ++round) {
    const std::uint64_t k = 1 + static_cast<std::uint64_t>(round % 15);
    std::vector<std::atomic<int>> ran(16);
    pool.run(ran.size(), [&](unsigned, std::uint64_t item) {
      ++ran[item];
      if (item == k) pool.cancel();
    });
    for (std::uint64_t n = 0; n <= k; ++n) ASSERT_EQ(ran[n].load(), 1) << "round " << round << " item " << n;
  }
}

TEST(WorkerPool, ThreadsThatCannotStartLeaveFewerSlotsAndTheWorkIsDone) {
  for (const unsigned allowed : {0u, 2u}) {
    SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
    unsigned started = 0;
    WorkerPoolOptions options;
    options.start_thread = [&](std::function<void()> work) {
      if (started == allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::thread(std::move(work));
    };
    WorkerPool pool(6, options);
    EXPECT_EQ(pool.workers(), allowed);
    std::atomic<std::uint64_t> sum{0};
    pool.run(100, [&](unsigned slot, std::uint64_t item) {
      EXPECT_LT(slot, pool.slots());
      sum += item;
    });
    EXPECT_EQ(sum.load(), 4950u);
  }
}

TEST(WorkerPool, AWatchedRunIsWatchedByTheCallingThreadWhileTheWorkersWork) {
  WorkerPool pool(2);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  std::atomic<int> done{0};
  int watched = 0;
  pool.run_watched(
      20,
      [&](unsigned, std::uint64_t) {
        if (std::this_thread::get_id() == caller) on_caller = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++done;
      },
      std::chrono::milliseconds(1), [&] { ++watched; });
  EXPECT_EQ(done.load(), 20);
  EXPECT_FALSE(on_caller);
  EXPECT_GE(watched, 1);
}

TEST(WorkerPool, AloneTheCallingThreadWorksAndWatchesBetweenItems) {
  WorkerPool pool(0);
  std::vector<std::string> log;
  pool.run_watched(
      3, [&](unsigned, std::uint64_t item) { log.push_back("item " + std::to_string(item)); },
      std::chrono::nanoseconds(0), [&] { log.push_back("watch"); });
  EXPECT_EQ(log, (std::vector<std::string>{"watch", "item 0", "watch", "item 1", "watch", "item 2", "watch"}));
}

TEST(WorkerPool, AFaultOfTheWatchCancelsTheRunAndComesBack) {
  for (const unsigned workers : {0u, 2u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    WorkerPool pool(workers);
    std::atomic<int> ran{0};
    int watched = 0;
    EXPECT_THROW(pool.run_watched(
                     1000,
                     [&](unsigned, std::uint64_t) {
                       ++ran;
                       std::this_thread::sleep_for(std::chrono::microseconds(200));
                     },
                     std::chrono::milliseconds(1),
                     [&] {
                       if (++watched == 2) throw std::runtime_error("watch");
                     }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 1000);
  }
}

TEST(WorkerPool, ManyShortRunsInARowNeverMixTheirItems) {
  // Workers that spin catch the next run at once: one that comes late from
  // a run must never take an item of the next.
  WorkerPoolOptions options;
  options.spin = std::chrono::microseconds(50);
  WorkerPool pool(3, options);
  std::vector<std::atomic<int>> runs(8);
  for (int round = 0; round < 20000; ++round) {
    // Runs of 1 to 8 items, so that a late worker meets runs both longer
    // and shorter than its own.
    const std::size_t items = 1 + static_cast<std::size_t>(round * 5 % 8);
    for (std::atomic<int>& r : runs) r = 0;
    pool.run(items, [&](unsigned, std::uint64_t item) { ++runs[item]; });
    for (std::size_t n = 0; n < runs.size(); ++n)
      ASSERT_EQ(runs[n].load(), n < items ? 1 : 0) << "round " << round << " item " << n;
  }
}

TEST(WorkerPool, OnlyTheActiveWorkersTakeItemsAsTheSetShrinksAndGrows) {
  // Spinning workers too, which must leave their spin when they go out of
  // the set; the calling thread waits, so each item shows whose it was.
  for (const auto spin : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(std::chrono::microseconds(200))}) {
    SCOPED_TRACE(spin.count() == 0 ? "workers that sleep" : "workers that spin");
    WorkerPoolOptions options = caller_waits();
    options.spin = spin;
    WorkerPool pool(4, options);
    ASSERT_EQ(pool.workers(), 4u);
    EXPECT_EQ(pool.active(), 4u);
    for (const unsigned active : {2u, 1u, 0u, 3u, 4u, 9u, 2u}) {
      pool.set_active(active);
      const unsigned expected = active < 4 ? active : 4;
      SCOPED_TRACE(std::to_string(active) + " active asked");
      EXPECT_EQ(pool.active(), expected);
      for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(64);
        std::vector<std::atomic<int>> by_slot(pool.slots());
        pool.run(runs.size(), [&](unsigned slot, std::uint64_t item) {
          ++runs[item];
          ++by_slot[slot];
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        });
        for (std::size_t n = 0; n < runs.size(); ++n) ASSERT_EQ(runs[n].load(), 1) << "item " << n;
        for (unsigned slot = 0; slot < pool.slots(); ++slot) {
          // With none active the calling thread works alone.
          const bool may = expected == 0 ? slot == pool.workers() : slot < expected;
          if (!may) {
            ASSERT_EQ(by_slot[slot].load(), 0) << "slot " << slot;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace cutbox
