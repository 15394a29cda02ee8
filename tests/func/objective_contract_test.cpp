// The contract of an objective, on whatever objective the build was
// configured with (CUTBOX_OBJECTIVE_SOURCE): n + 1 calls of the supplier per
// evaluation, the cursor back at its start, the same value for the same
// point, from any thread.  When the source is a plain function, OBJECTIVE
// gives its values; when a plugin of the same function is named
// (CUTBOX_OBJECTIVE_PLUGIN), the plugin gives them too.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "func/func_at.h"
#include "func/objective.h"
#include "func/objective_plugin.h"

#ifdef CUTBOX_PLAIN_OBJECTIVE
float objective(std::span<const float> x);
#endif

namespace cutbox {
namespace {

// Points of 1 to 32 coordinates (the exact mode's limit) in -3.75..3.75, of
// both signs, integral and fractional: values any objective should take.
struct Point {
  std::int16_t n;
  SingleVector x;
};

std::vector<Point> contract_points() {
  std::vector<Point> points;
  for (int n : {1, 2, 3, 7, 20, 32}) {
    Point p{static_cast<std::int16_t>(n), {}};
    for (int i = 1; i <= n; ++i) p.x(i) = static_cast<single>((i * 7) % 11 - 5) * 0.75f;
    points.push_back(p);
  }
  return points;
}

// One evaluation through a fresh supplier; the calls it made in `calls`.
single evaluate(const Point& p, std::int16_t& cursor, int& calls) {
  ArgSupplier args(p.n, p.x, cursor);
  const single value = OBJECTIVE(args);
  calls = args.calls();
  return value;
}

std::uint32_t bits(single v) { return std::bit_cast<std::uint32_t>(v); }

TEST(ObjectiveContract, MakesNPlusOneCallsAndLeavesTheCursorAtItsStart) {
  for (const Point& p : contract_points()) {
    SCOPED_TRACE("n = " + std::to_string(p.n));
    std::int16_t cursor = 0;
    int calls = 0;
    evaluate(p, cursor, calls);
    EXPECT_EQ(calls, p.n + 1);
    EXPECT_EQ(cursor, 0);
  }
}

TEST(ObjectiveContract, GivesTheSameValueForTheSamePointWhateverCameBetween) {
  const std::vector<Point> points = contract_points();
  std::vector<std::uint32_t> first;
  std::int16_t cursor = 0;
  int calls = 0;
  for (const Point& p : points) first.push_back(bits(evaluate(p, cursor, calls)));
  // Again in the reverse order: nothing kept from one call to the next.
  for (std::size_t j = points.size(); j-- > 0;) {
    SCOPED_TRACE("n = " + std::to_string(points[j].n));
    EXPECT_EQ(bits(evaluate(points[j], cursor, calls)), first[j]);
  }
}

TEST(ObjectiveContract, GivesTheSameValuesOnSeveralThreadsAtOnce) {
  const std::vector<Point> points = contract_points();
  std::vector<std::uint32_t> expected;
  std::int16_t cursor = 0;
  int calls = 0;
  for (const Point& p : points) expected.push_back(bits(evaluate(p, cursor, calls)));
  constexpr int kThreads = 4, kRounds = 200;
  std::array<bool, kThreads> agreed{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::int16_t own_cursor = 0;  // a supplier of its own, as each worker has
      int own_calls = 0;
      bool same = true;
      for (int round = 0; round < kRounds; ++round)
        for (std::size_t j = 0; j < points.size(); ++j)
          same = same && bits(evaluate(points[j], own_cursor, own_calls)) == expected[j];
      agreed[static_cast<std::size_t>(t)] = same;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(agreed[static_cast<std::size_t>(t)]) << "thread " << t;
}

TEST(ObjectiveContract, FuncAtHandsItTheUnscaledPoint) {
  // K = 2 everywhere: FUNC_AT at 2 x gives OBJECTIVE at x, the cursor back at 0.
  for (const Point& p : contract_points()) {
    SCOPED_TRACE("n = " + std::to_string(p.n));
    SingleVector k, y;
    for (int i = 1; i <= p.n; ++i) {
      k(i) = 2;
      y(i) = 2 * p.x(i);
    }
    ObjectiveLink link;
    std::int16_t cursor = 0;
    int calls = 0;
    EXPECT_EQ(bits(FUNC_AT(p.n, k, link, y)), bits(evaluate(p, cursor, calls)));
    EXPECT_EQ(link.ARG_CURSOR, 0);
  }
}

TEST(ObjectiveContract, ThePlainFunctionGivesTheModulesValues) {
#ifdef CUTBOX_PLAIN_OBJECTIVE
  for (const Point& p : contract_points()) {
    SCOPED_TRACE("n = " + std::to_string(p.n));
    std::array<single, kMaxExactVariables> x{};
    for (int i = 1; i <= p.n; ++i) x[static_cast<std::size_t>(i - 1)] = p.x(i);
    std::int16_t cursor = 0;
    int calls = 0;
    EXPECT_EQ(bits(objective(std::span<const single>(x.data(), static_cast<std::size_t>(p.n)))),
              bits(evaluate(p, cursor, calls)));
  }
#else
  GTEST_SKIP() << "the configured objective is not in the plain form";
#endif
}

TEST(ObjectiveContract, APluginOfTheSameFunctionGivesTheModulesValues) {
#ifdef CUTBOX_OBJECTIVE_PLUGIN
  std::string error;
  const std::unique_ptr<ObjectivePlugin> plugin = ObjectivePlugin::load(CUTBOX_OBJECTIVE_PLUGIN, error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->start(kMaxExactVariables);
  for (const Point& p : contract_points()) {
    SCOPED_TRACE("n = " + std::to_string(p.n));
    SingleVector k;
    for (int i = 1; i <= p.n; ++i) k(i) = 1;
    ObjectiveLink link;
    link.user = plugin->objective();
    std::int16_t cursor = 0;
    int calls = 0;
    EXPECT_EQ(bits(FUNC_AT(p.n, k, link, p.x)), bits(evaluate(p, cursor, calls)));
  }
#else
  GTEST_SKIP() << "no plugin of the configured objective's function is named";
#endif
}

}  // namespace
}  // namespace cutbox
