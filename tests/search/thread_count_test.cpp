// The thread count of the batches: the machine's usable cores from the
// affinity mask, the runnable threads read from /proc/loadavg's text, and the
// governor on machines whose throughput peaks at a count, or moves its peak.
#include "search/thread_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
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

// `windows` windows of batches of 10 evaluations on a machine whose
// throughput at n threads is rate(n) evaluations per second; the count of
// each window.
template <class Rate>
std::vector<unsigned> counts_of_windows(ThreadGovernor& governor, const Rate& rate, int windows) {
  std::vector<unsigned> counts;
  for (int w = 0; w < windows; ++w) {
    counts.push_back(governor.threads());
    for (int b = 0; b < ThreadGovernor::kWindow; ++b) governor.batch(10 / rate(governor.threads()), 10);
  }
  return counts;
}

// The share of the last `last` windows run at `count`.
double share_at(const std::vector<unsigned>& counts, unsigned count, std::size_t last) {
  std::size_t at = 0;
  for (std::size_t w = counts.size() - last; w < counts.size(); ++w) at += counts[w] == count ? 1 : 0;
  return static_cast<double>(at) / static_cast<double>(last);
}

TEST(ThreadCount, TheGovernorClimbsToTheCountOfMostThroughput) {
  const struct {
    const char* what;
    unsigned most, start;
    double (*rate)(unsigned threads);
    unsigned best;
  } cases[] = {
      {"an idle machine: each thread adds its own", 15, 2, [](unsigned n) { return 1000.0 * n; }, 15},
      {"a busy machine with a peak at 4", 15, 15,
       [](unsigned n) { return n <= 4 ? 1000.0 * n : 4000.0 - 300.0 * (n - 4); }, 4},
      {"a crowded machine: each thread costs more than it adds", 15, 8, [](unsigned n) { return 8000.0 / n; }, 2},
      {"the peak past the threads there are", 6, 3, [](unsigned n) { return 1000.0 * n; }, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadGovernor governor(c.most, c.start);
    const std::vector<unsigned> counts = counts_of_windows(governor, c.rate, 120);
    // Most of the late windows at the best count, the rest a try beside it.
    EXPECT_GE(share_at(counts, c.best, 60), 0.75);
    for (std::size_t w = 60; w < counts.size(); ++w)
      EXPECT_LE(counts[w] > c.best ? counts[w] - c.best : c.best - counts[w], 1u);
  }
}

TEST(ThreadCount, TheGovernorFollowsAPeakThatMoves) {
  unsigned peak = 10;
  // Past the peak each thread costs: the throughput falls, but stays above 0
  // (a batch that takes no time, or less than none, is no machine).
  const auto rate = [&peak](unsigned n) { return n <= peak ? 1000.0 * n : 1000.0 * peak * peak / n; };
  ThreadGovernor governor(15, 2);
  EXPECT_GE(share_at(counts_of_windows(governor, rate, 120), 10, 40), 0.75);
  peak = 3;  // other work takes the cores
  EXPECT_GE(share_at(counts_of_windows(governor, rate, 120), 3, 40), 0.75);
  peak = 12;  // and leaves
  EXPECT_GE(share_at(counts_of_windows(governor, rate, 120), 12, 40), 0.75);
}

TEST(ThreadCount, TheGovernorKeepsToItsRange) {
  const struct { unsigned most, start, threads; } cases[] = {{15, 0, 2}, {15, 1, 2}, {6, 9, 6}, {2, 5, 2}, {1, 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("most " + std::to_string(c.most) + ", start " + std::to_string(c.start));
    ThreadGovernor governor(c.most, c.start);
    EXPECT_EQ(governor.threads(), c.threads);
    // Whatever the batches say, never out of the range.
    const std::vector<unsigned> counts = counts_of_windows(
        governor, [](unsigned n) { return 1000.0 * n; }, 40);
    for (const unsigned n : counts) {
      EXPECT_LE(n, std::max(c.most, 1u));
      EXPECT_GE(n, std::min(2u, c.most));
    }
  }
}

TEST(ThreadCount, BatchesThatEvaluatedNothingAreNoPartOfAWindow) {
  ThreadGovernor governor(15, 6);
  for (int b = 0; b < 50 * ThreadGovernor::kWindow; ++b) governor.batch(1.0, 0);
  EXPECT_EQ(governor.threads(), 6u);
}

}  // namespace
}  // namespace cutbox
