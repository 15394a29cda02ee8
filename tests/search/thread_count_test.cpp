// The thread count of the batches: the machine's usable cores from the
// affinity mask, the runnable threads read from /proc/loadavg's text, and the
// governor's answer to windows of batches that keep to their ideal time, that
// stretch past it, or that sit between, and to a machine without free cores.
#include "search/thread_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cutbox {
namespace {

TEST(ThreadCount, TheUsableCoresAreThoseOfTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &saved)) cpus.push_back(cpu);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&saved)));
  for (std::size_t n = 1; n <= cpus.size(); ++n) {
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &fewer);
    ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    EXPECT_EQ(usable_cores(), n);
    // Never more than the mask, never none.
    const unsigned free = free_cores(usable_cores());
    EXPECT_GE(free, 1u);
    EXPECT_LE(free, n);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(ThreadCount, TheRunnableThreadsAreTheFourthFieldOfTheLoadAverage) {
  const struct {
    const char* text;
    int runnable;  // -1: not read
  } cases[] = {
      {"0.23 3.71 6.99 2/249 10708\n", 2},
      {"37.13 13.38 10.01 61/423 7842", 61},
      {"0.00 0.00 0.00 1/1 1", 1},
      {"", -1},
      {"0.23 3.71 6.99", -1},
      {"0.23 3.71 6.99 /249 10708", -1},
      {"0.23 3.71 6.99 2 249", -1},
      {"0.23 3.71 x/249 10708", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const std::optional<unsigned> got = runnable_threads(c.text);
    if (c.runnable < 0) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, static_cast<unsigned>(c.runnable));
    }
  }
}

// Windows of batches, each batch with a critical path of 10 evaluations of
// 50 us, stretched by the window's factor; a window ends where it changed
// the count (a slow one before its kWindow batches).
unsigned after_windows(ThreadGovernor& governor, const std::vector<double>& stretches) {
  for (const double stretch : stretches) {
    const unsigned before = governor.threads();
    for (int b = 0; b < ThreadGovernor::kWindow && governor.threads() == before; ++b)
      governor.batch(stretch * 10 * 50e-6, 10);
  }
  return governor.threads();
}

TEST(ThreadCount, TheGovernorFollowsTheCoresTheBatchesHad) {
  const struct {
    const char* what;
    unsigned most, start;
    double per_evaluation;  // 0: learnt from the batches
    std::vector<double> stretches;
    unsigned threads;
    unsigned free = 64;  // the cores the machine shows free
  } cases[] = {
      {"an idle machine keeps every thread", 15, 15, 50e-6, {1.1, 1.0, 1.2, 1.1}, 15},
      {"between the bounds the count stays", 15, 8, 50e-6, {1.4, 1.3, 1.45}, 8},
      {"a stretch of 3 leaves the threads that had a core, and a quarter", 15, 15, 50e-6, {3}, 6},
      {"a small stretch still takes one", 15, 4, 50e-6, {1.6}, 3},
      {"never below two", 15, 3, 50e-6, {20, 20}, 2},
      {"batches at their ideal grow the count by one a window", 15, 2, 50e-6, {1, 1, 1, 1, 1}, 7},
      {"and never past the most", 4, 2, 50e-6, {1, 1, 1, 1, 1}, 4},
      {"a start out of range is brought in", 6, 9, 50e-6, {}, 6},
      {"the evaluation's time learnt from the batches", 15, 4, 0, {1.7, 1.7, 1.7}, 7},
      {"growth stops one thread past the free cores", 15, 2, 50e-6, {1, 1, 1, 1, 1}, 4, 3},
      {"no free core: no growth", 15, 2, 50e-6, {1, 1, 1}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned free = c.free;
    ThreadGovernor governor(c.most, c.start, c.per_evaluation, [free](unsigned) { return free; });
    EXPECT_EQ(after_windows(governor, c.stretches), c.threads);
  }
}

TEST(ThreadCount, AWindowIsMadeOfBatchesThatEvaluatedAndEndsAtAStallPastItsWhole) {
  ThreadGovernor governor(15, 10, 50e-6, {});
  // Batches with nothing evaluated (a fault before the first) never end a
  // window, however many.
  for (int b = 0; b < 10 * ThreadGovernor::kWindow; ++b) governor.batch(1.0, 0);
  EXPECT_EQ(governor.threads(), 10u);
  // One held batch among its window is enough to shrink it.
  for (int b = 0; b < ThreadGovernor::kWindow - 1; ++b) governor.batch(10 * 50e-6, 10);
  governor.batch(40 * 10 * 50e-6, 10);
  EXPECT_EQ(governor.threads(), 6u);
  // A batch that takes longer than the whole window should is enough.
  governor.batch(10 * 50e-6, 10);
  EXPECT_EQ(governor.threads(), 6u);
  governor.batch(60 * 10 * 50e-6, 10);
  EXPECT_EQ(governor.threads(), 2u);
}

}  // namespace
}  // namespace cutbox
