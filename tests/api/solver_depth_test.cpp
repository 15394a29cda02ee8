// solve() on a search that descends far deeper than the calling thread's
// stack would hold calls: six variables in -100..100 with DELTA1 = 1E-25
// descend level after level on one box, one single wide beside the bounds.
// Stopped on the way, solve() comes back with the best point so far and the
// warning that DELTA1 is lost.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

#include "cutbox/solver.h"

namespace cutbox {
namespace {

const std::string kWarning = "DELTA1 IS LOST BESIDE THE BOUNDS: THE SEARCH MAY NOT END";

Problem deep_problem() {
  Problem p;
  p.XMIN.assign(6, -100);
  p.XMAX.assign(6, 100);
  p.K = {1, -1, 1, 1, 1, 1};
  p.A = 0;
  p.DELTA1 = 1e-25f;
  p.DELTA_FUNC = 0.001f;
  p.DELTA2 = 0.05f;
  return p;
}

// Runs `body` on a thread of its own with a stack of `bytes`, and waits for it.
template <class Body>
void on_small_stack(std::size_t bytes, Body body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  const auto start = [](void* b) -> void* {
    (*static_cast<Body*>(b))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, start, &body), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

TEST(SolveDepth, StoppedThousandsOfLevelsDownOnASmallStackGivesTheBestPointSoFar) {
  // The old recursion took about 1 KiB of stack per level (more under a
  // sanitizer): 256 KiB held some 250 levels.  The request at the entry of
  // level 3000 takes effect after that call's first vertex.
  constexpr int kLevel = 3000;
  std::atomic<bool> stop{false};
  Control control;
  control.stop = &stop;
  int deepest = 0;
  control.progress = [&](const Progress& p) {
    if (p.level > deepest) deepest = p.level;
    if (p.level == kLevel) stop = true;
  };
  Result r;
  on_small_stack(256 * 1024, [&] { r = solve(deep_problem(), control); });
  ASSERT_EQ(r.status, Status::kStopped) << r.message;
  EXPECT_EQ(deepest, kLevel);
  EXPECT_EQ(r.DEPTH, kLevel);
  EXPECT_GE(r.RECURSIONS, kLevel);
  // Already the maximum: every coordinate on a bound, the largest weights of
  // the linear part up, f = 1500 + 10000 (1 + sqrt 2 + sqrt 3 + 2 + sqrt 5 + sqrt 6) / 6.
  EXPECT_EQ(r.XOPT, (std::vector<float>{100, 100, 100, 100, -100, -100}));
  EXPECT_EQ(r.FUNC_VALUE, 0x1.318426p+14f);  // 19553.04
  EXPECT_EQ(r.warnings, std::vector<std::string>{kWarning});
}

TEST(SolveDepth, NoWarningWhereTheStepCounts) {
  Problem p = deep_problem();
  p.DELTA1 = 0.01f;
  const Result r = solve(p);
  ASSERT_EQ(r.status, Status::kSolved) << r.message;
  EXPECT_TRUE(r.warnings.empty());
}

}  // namespace
}  // namespace cutbox
