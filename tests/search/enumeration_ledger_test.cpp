// The vertex enumeration resumed from the record of the units it had done:
// after any number of stops, and from any record it kept, it ends with the
// answer and the counts of an enumeration that was never stopped; a batch
// that a stop ends leaves its units out of the record.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "func/func_at.h"
#include "func/objective.h"
#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

// The test objective (or a constant, for ties everywhere) that asks for a
// stop once it has been called `stop_after` times.
struct Stopper {
  bool ties = false;
  std::chrono::microseconds delay{0};
  std::uint64_t stop_after = 0;  // 0: never
  std::atomic<std::uint64_t> calls{0};
  std::atomic<bool> stop{false};
};

single stopping_objective(ArgSupplier& args, void* context) {
  Stopper& s = *static_cast<Stopper*>(context);
  single value = 1;
  if (s.ties) {
    const int n = to_int16(wide(args.NEXT_ARG()));
    for (int i = 1; i <= n; ++i) args.NEXT_ARG();
  } else {
    value = OBJECTIVE(args);
  }
  // A busy wait: a sleep would last far longer than asked.
  if (s.delay.count() > 0) {
    const auto until = std::chrono::steady_clock::now() + s.delay;
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  if (++s.calls == s.stop_after) s.stop = true;
  return value;
}

// Sixteen variables, the balance near the middle: tens of thousands of
// vertices spread over every closing coordinate, several batches in each
// thread.
VertexProblem sixteen_variables(bool ties) {
  std::mt19937 random(2027);
  std::uniform_real_distribution<single> low(-10, 0), width(0.5f, 20);
  VertexProblem p;
  p.M = 16;
  double middle = 0;
  for (int i = 1; i <= p.M; ++i) {
    p.LO(i) = low(random);
    p.HI(i) = p.LO(i) + width(random);
    p.K(i) = i % 3 == 0 ? -2.0f : 1.0f;
    middle += (p.LO(i) + p.HI(i)) / 2;
  }
  p.TOTAL = static_cast<single>(middle);
  if (ties) p.TOTAL = p.LO(1) + p.HI(2);  // fewer vertices, all of one value
  return p;
}

// The problem on the stopper, point by point or in batches of rows.
VertexProblem on(const VertexProblem& base, Stopper& stopper, bool batch) {
  VertexProblem p = base;
  p.objective.function = stopping_objective;
  p.objective.context = &stopper;
  if (batch) {
    const int M = p.M;
    p.batch = [&stopper, M](std::span<const single> points, std::size_t dimension, std::span<single> values) {
      for (std::size_t r = 0; r < values.size(); ++r) {
        SingleVector ARG;
        std::int16_t cursor = 0;
        for (std::size_t i = 0; i < dimension; ++i) ARG(static_cast<int>(i) + 1) = points[r * dimension + i];
        ArgSupplier args(static_cast<std::int16_t>(M), ARG, cursor);
        values[r] = stopping_objective(args, &stopper);
      }
    };
  }
  return p;
}

void expect_same(const BestVertex& got, const BestVertex& whole) {
  EXPECT_EQ(got.found, whole.found);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.value), std::bit_cast<std::uint32_t>(whole.value));
  EXPECT_EQ(got.index, whole.index);
  EXPECT_EQ(got.basis, whole.basis);
  EXPECT_EQ(got.point, whole.point);
  EXPECT_EQ(got.vertices, whole.vertices);
  EXPECT_EQ(got.candidates, whole.candidates);
}

struct Mode {
  bool ties, batch;
  unsigned threads;
};

const Mode kModes[] = {{false, false, 1}, {false, false, 3}, {true, false, 3},
                       {false, true, 1},  {false, true, 3},  {true, true, 3}};

TEST(EnumerationLedger, RunsStoppedAndResumedGiveTheWholeAnswer) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(testing::Message() << "ties " << mode.ties << ", batch " << mode.batch << ", threads "
                                    << mode.threads);
    const VertexProblem base = sixteen_variables(mode.ties);
    Stopper free_run;
    const BestVertex whole = enumerate_vertices(on(base, free_run, mode.batch), mode.threads);
    ASSERT_TRUE(whole.found);
    ASSERT_GT(whole.vertices, 100u);

    EnumerationLedger ledger;
    int runs = 0;
    BestVertex last;
    while (runs < 40) {
      ++runs;
      Stopper stopper;
      stopper.stop_after = whole.vertices / 5;  // several stops, most inside a unit
      EnumerationRecord kept;
      int keeps = 0;
      ledger.keep = [&](const EnumerationRecord& r) {
        kept = r;
        ++keeps;
      };
      last = enumerate_vertices(on(base, stopper, mode.batch), mode.threads, {}, &stopper.stop, {}, &ledger);
      ASSERT_EQ(keeps, 1) << "kept once at the end";
      EXPECT_EQ(kept.tally.candidates, last.candidates);
      EXPECT_EQ(kept.tally.vertices, last.vertices);
      EXPECT_TRUE(UnitSpans::well_formed(kept.done.spans(), unit_count(base.M)));
      EXPECT_GE(kept.done.count(), ledger.start.done.count());
      ledger.start = kept;
      if (last.candidates == candidate_count(base.M)) break;
    }
    EXPECT_GE(runs, 3) << "stopped on the way";
    EXPECT_EQ(ledger.start.done.count(), unit_count(base.M));
    expect_same(last, whole);
  }
}

TEST(EnumerationLedger, EveryRecordKeptResumesToTheWholeAnswer) {
  for (const Mode& mode : {kModes[1], kModes[4]}) {
    SCOPED_TRACE(testing::Message() << "batch " << mode.batch);
    const VertexProblem base = sixteen_variables(false);
    Stopper slow;
    slow.delay = std::chrono::microseconds(5);
    // Rounds cut at every look of the progress, every 40 ms.
    EnumerationLedger ledger;
    ledger.period = std::chrono::nanoseconds(1);
    std::vector<EnumerationRecord> records;
    ledger.keep = [&](const EnumerationRecord& r) { records.push_back(r); };
    const BestVertex whole = enumerate_vertices(
        on(base, slow, mode.batch), mode.threads, [](std::uint64_t, std::uint64_t) {}, nullptr, {}, &ledger);
    ASSERT_GE(records.size(), 3u) << "kept in rounds";
    for (std::size_t r = 1; r < records.size(); ++r)
      EXPECT_GE(records[r].tally.candidates, records[r - 1].tally.candidates);
    expect_same(records.back().tally, whole);
    for (const std::size_t r : {std::size_t{0}, records.size() / 2, records.size() - 1}) {
      SCOPED_TRACE(r);
      Stopper fast;
      EnumerationLedger resume;
      resume.start = records[r];
      expect_same(enumerate_vertices(on(base, fast, mode.batch), mode.threads, {}, nullptr, {}, &resume), whole);
      if (r == records.size() - 1) {
        EXPECT_EQ(fast.calls.load(), 0u) << "nothing was left to value";
      }
    }
  }
}

// Every unit not in `done`: the start of an enumeration of those alone.
UnitSpans all_but(const UnitSpans& done, std::uint64_t units) {
  UnitSpans rest;
  const UnitsLeft left(done, units);
  for (std::uint64_t j = 0; j < left.count(); ++j) rest.add(left.unit(j), left.unit(j) + 1);
  return rest;
}

TEST(EnumerationLedger, ABatchEndedByAStopLeavesItsUnitsOut) {
  // The batch objective's call `ended` is ended by a stop, as an interrupt
  // ends a call into Python: the stop is asked for, the values are never
  // stored.  The enumeration ends stopped, its record holds exactly the
  // units whose vertices were all valued, and it resumes to the whole answer.
  struct Case {
    Mode mode;
    std::uint64_t ended;
    bool rounds;  // rounds cut at every look of the progress
  };
  const Case cases[] = {{kModes[3], 1, false}, {kModes[3], 3, false}, {kModes[4], 4, false},
                        {kModes[5], 2, false}, {kModes[3], 3, true},  {kModes[4], 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ties " << c.mode.ties << ", threads " << c.mode.threads << ", call " << c.ended
                                    << ", rounds " << c.rounds);
    const VertexProblem base = sixteen_variables(c.mode.ties);
    Stopper free_run;
    const BestVertex whole = enumerate_vertices(on(base, free_run, true), c.mode.threads);

    Stopper stopper;
    VertexProblem ending = on(base, stopper, true);
    std::atomic<std::uint64_t> calls{0};
    ending.batch = [&, valued = ending.batch](std::span<const single> points, std::size_t dimension,
                                              std::span<single> values) {
      if (++calls == c.ended) {
        stopper.stop = true;
        throw EvaluationStopped{};
      }
      valued(points, dimension, values);
    };
    EnumerationLedger ledger;
    if (c.rounds) ledger.period = std::chrono::nanoseconds(1);
    EnumerationRecord kept;
    ledger.keep = [&](const EnumerationRecord& r) { kept = r; };
    std::function<void(std::uint64_t, std::uint64_t)> progress;
    if (c.rounds) progress = [](std::uint64_t, std::uint64_t) {};
    const BestVertex stopped = enumerate_vertices(ending, c.mode.threads, progress, &stopper.stop, {}, &ledger);
    EXPECT_LT(kept.done.count(), unit_count(base.M));
    EXPECT_LT(stopped.candidates, candidate_count(base.M));
    expect_same(kept.tally, stopped);

    // The units the record names, walked afresh, give its tally.
    Stopper again;
    EnumerationLedger only;
    only.start.done = all_but(kept.done, unit_count(base.M));
    expect_same(enumerate_vertices(on(base, again, true), c.mode.threads, {}, nullptr, {}, &only), kept.tally);

    Stopper rest;
    EnumerationLedger resume;
    resume.start = kept;
    expect_same(enumerate_vertices(on(base, rest, true), c.mode.threads, {}, nullptr, {}, &resume), whole);
  }
}

}  // namespace
}  // namespace cutbox
