#include "search/vertex_enumeration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "func/func_at.h"
#include "func/point_objective.h"

namespace cutbox {
namespace {

// The cut of the candidates into units of work: at least kUnits of them, so
// that the threads finish together although the vertices crowd into a few
// subtrees, and none of more than 2^kUnitBits candidates, so that the share
// done and a stop request are seen often; either way taking a unit costs
// nothing beside its work.  Past 32 variables that would be up to billions
// of units, each taken and counted by the threads together, so there the
// units grow instead, to no more than kMostUnits of them (as many as 32
// variables have).
constexpr std::uint64_t kUnits = 8192;
constexpr int kUnitBits = 14;
constexpr std::uint64_t kMostUnits = std::uint64_t{32} << 17;

// One closing coordinate b: the other coordinates in increasing order (the
// k-th one is bit k of a candidate's pattern and the k-th subtraction from
// TOTAL), and what the coordinates from the k-th on can still take away.
//
// The tree of a closing coordinate chooses order[0] first, so the balance
// sums of a path are the prefix of every candidate below it: each candidate
// gets the same subtractions, in the same order, as summing it from TOTAL.
// A subtree is passed over when no candidate in it can give b a value within
// its bounds; the test keeps a margin far beyond the rounding of the
// remaining subtractions and of the final rounding to single, so it never
// drops a vertex, and it never drops a candidate whose value of b would lie
// beyond the single range (that candidate's fault stays).
struct Closing {
  int b = 0;
  int n = 0;  // M - 1 coordinates to choose
  int order[kMaxExactVariables] = {};
  double low_sum[kMaxExactVariables + 1] = {};   // LO of order[k..n-1], summed
  double high_sum[kMaxExactVariables + 1] = {};  // HI of order[k..n-1], summed
  double size_sum[kMaxExactVariables + 1] = {};  // max(|LO|, |HI|) of order[k..n-1], summed
  double basis_low = 0, basis_high = 0;          // b's bounds, widened past their rounding

  // No candidate below a node at depth k with the balance sum `sum` is a vertex.
  bool cannot_close(int k, double sum) const {
    // The remaining subtractions each round by at most 2^-52 of a sum below
    // `size`, 39 of them at most; 2^-40 covers those and the sums above.
    const double size = std::fabs(sum) + size_sum[k];
    if (!(size < kNoOverflow)) return false;
    const double margin = size * 0x1p-40;
    return sum - low_sum[k] + margin < basis_low || sum - high_sum[k] - margin > basis_high;
  }

  // Well inside the single range: no candidate below can overflow in b.
  static constexpr double kNoOverflow = 1e37;
};

Closing closing(const VertexProblem& p, int b) {
  Closing c;
  c.b = b;
  c.n = p.M - 1;
  for (int i = 1, k = 0; i <= p.M; ++i)
    if (i != b) c.order[k++] = i;
  for (int k = c.n - 1; k >= 0; --k) {
    const int i = c.order[k];
    c.low_sum[k] = c.low_sum[k + 1] + p.LO(i);
    c.high_sum[k] = c.high_sum[k + 1] + p.HI(i);
    c.size_sum[k] = c.size_sum[k + 1] + std::max(std::fabs(double{p.LO(i)}), std::fabs(double{p.HI(i)}));
  }
  // A value below LO(b) by more than half the gap to the next single (at
  // least 2^-24 of it, or 2^-150 among the subnormals) cannot round up to it.
  const double lo = p.LO(b), hi = p.HI(b);
  c.basis_low = lo - std::fabs(lo) * 0x1p-20 - 0x1p-140;
  c.basis_high = hi + std::fabs(hi) * 0x1p-20 + 0x1p-140;
  return c;
}

inline void take(BestVertex& best, single value, std::uint64_t index, int b, const SingleVector& Y) {
  best.found = true;
  best.value = value;
  best.point = Y;
  best.basis = static_cast<std::int16_t>(b);
  best.index = index;
}

// The vertices of one thread's units, gathered for the batch objective and
// valued a batch at a time; then each value is taken and kept as if its
// vertex had been evaluated on its own, in the order the walk met them.
//
// Each unit tallies apart until it is whole (walked to its end and every
// vertex of it valued), and only then joins the slot's tally and is told to
// `whole`: a batch that a stop ends leaves the units it held out, however
// many batches their vertices filled.
class VertexBatch {
 public:
  VertexBatch(const VertexProblem& p, std::atomic<std::uint64_t>& done, BestVertex& tally,
              std::function<void(std::uint64_t)> whole)
      : p_(p),
        m_(static_cast<std::size_t>(p.M)),
        done_(done),
        tally_(tally),
        whole_(std::move(whole)),
        points_(kBatchRows * m_),
        values_(kBatchRows),
        vertices_(kBatchRows) {}

  // Unit `item` of the round begins: its walk counts into the tally
  // returned, which stays in place until the next unit begins.
  BestVertex& open(std::uint64_t item) {
    // The units settled are let go here, where no walk holds one; the list
    // keeps its memory from unit to unit.
    if (first_ == open_.size() || first_ >= kSettledKept) {
      open_.erase(open_.begin(), open_.begin() + static_cast<std::ptrdiff_t>(first_));
      base_ += first_;
      first_ = 0;
    }
    open_.push_back(OpenUnit{item, {}, 0, false});
    return open_.back().tally;
  }

  void add(const Closing& c, std::uint64_t index, const SingleVector& Y) {
    single* row = &points_[rows_ * m_];
    try {
      // FUNC_AT's unscaling, with its fault in the main program.
      within_module(Module::kMain, [&] {
        for (int i = 1; i <= p_.M; ++i) row[i - 1] = to_single(quotient(wide(Y(i)), wide(p_.K(i))));
      });
    } catch (const FatalStop&) {
      // One by one, the vertices before this one would have been evaluated
      // first, and a fault of theirs would have come first.
      flush();
      throw;
    }
    ++open_.back().rows;
    vertices_[rows_++] = Vertex{index, &c, Y(c.b), base_ + open_.size() - 1};
    if (rows_ == kBatchRows) flush();
  }

  // The unit opened last has been walked to its end.
  void unit_walked() {
    OpenUnit& unit = open_.back();
    unit.walked = true;
    // Without a vertex waiting it is whole now, wherever it stands.
    if (unit.rows == 0) {
      settle(unit);
      open_.pop_back();
    }
    settle_whole();
  }

  // A stop: the vertices not yet valued, and the units they came from, are
  // left out instead of costing one more call.  With `keep_valued` what
  // those units had valued stays in the tally, their vertices and their
  // best (not their candidates); without, only whole units count.
  void drop(bool keep_valued) {
    if (keep_valued)
      for (std::size_t u = first_; u < open_.size(); ++u) {
        BestVertex& part = open_[u].tally;
        part.vertices -= open_[u].rows;
        part.candidates = 0;
        merge_tally(tally_, part);
      }
    open_.clear();
    base_ = 0;
    first_ = 0;
    rows_ = 0;
  }

  void flush() {
    if (rows_ > 0) {
      std::fill_n(values_.begin(), rows_, std::numeric_limits<single>::quiet_NaN());
      within_module(Module::kFunc, [&] {
        p_.batch(std::span<const single>(points_.data(), rows_ * m_), m_, std::span<single>(values_.data(), rows_));
      });
      for (std::size_t r = 0; r < rows_; ++r) {
        // Stored as a single, as a point objective's value is.
        const single value = within_module(Module::kFunc, [&] {
          return stored_value(values_[r], "the objective", std::span<const single>(&points_[r * m_], m_));
        });
        const Vertex& v = vertices_[r];
        OpenUnit& unit = open_[v.unit - base_];
        if (beats(value, v.index, unit.tally)) take(unit.tally, value, v.index, v.closing->b, point_of(v));
        --unit.rows;
      }
      rows_ = 0;
    }
    settle_whole();
  }

 private:
  // A unit not yet in the slot's tally.
  struct OpenUnit {
    std::uint64_t item = 0;
    BestVertex tally;
    std::size_t rows = 0;  // its vertices waiting in the batch
    bool walked = false;
  };

  // A vertex by its number; its point is rebuilt only when it is kept.
  struct Vertex {
    std::uint64_t index = 0;
    const Closing* closing = nullptr;
    single closing_value = 0;  // b's coordinate, the rest of the balance
    std::uint64_t unit = 0;    // its unit's number among those opened (open_[0] is base_)
  };

  // The point the walk had for `v`: every other coordinate on the bound its
  // bit in the pattern names.
  SingleVector point_of(const Vertex& v) const {
    const Closing& c = *v.closing;
    const std::uint64_t pattern = v.index - (static_cast<std::uint64_t>(c.b - 1) << c.n);
    SingleVector Y;
    for (int k = 0; k < c.n; ++k) {
      const int i = c.order[k];
      Y(i) = ((pattern >> k) & 1) ? p_.HI(i) : p_.LO(i);
    }
    Y(c.b) = v.closing_value;
    return Y;
  }

  void settle(const OpenUnit& unit) {
    merge_tally(tally_, unit.tally);
    done_.fetch_add(unit.tally.candidates, std::memory_order_relaxed);
    if (whole_) whole_(unit.item);
  }

  // The units whole by now, from the oldest on (the rows of a later unit
  // come after an earlier one's in the batch).
  void settle_whole() {
    for (; first_ < open_.size() && open_[first_].walked && open_[first_].rows == 0; ++first_) settle(open_[first_]);
  }

  // Settled units left in the list before it is cut.
  static constexpr std::size_t kSettledKept = 64;

  const VertexProblem& p_;
  const std::size_t m_;
  std::atomic<std::uint64_t>& done_;
  BestVertex& tally_;
  const std::function<void(std::uint64_t)> whole_;
  std::vector<single> points_;  // row after row, unscaled
  std::vector<single> values_;
  std::vector<Vertex> vertices_;
  std::size_t rows_ = 0;
  // The units in the order they were opened: those before first_ settled.
  std::vector<OpenUnit> open_;
  std::uint64_t base_ = 0;
  std::size_t first_ = 0;
};

// A vertex gathered into the thread's batch.
struct GatherVertex {
  VertexBatch& batch;
  void operator()(const Closing& c, std::uint64_t index, const SingleVector& Y) const { batch.add(c, index, Y); }
};

// The depth-first walk through the candidates of one closing coordinate,
// handing each vertex to `Visit`.
template <class Visit>
class Walk {
 public:
  Walk(const VertexProblem& p, const Closing& c, const Visit& visit, BestVertex& best)
      : p_(p), c_(c), visit_(visit), best_(best), base_(static_cast<std::uint64_t>(c.b - 1) << c.n) {}

  // The subtree whose first `depth` choices are the low bits of `prefix`.
  void unit(int depth, std::uint64_t prefix) {
    double sum = p_.TOTAL;
    for (int k = 0; k < depth; ++k) {
      if (c_.cannot_close(k, sum)) {
        best_.candidates += std::uint64_t{1} << (c_.n - depth);
        return;
      }
      const int i = c_.order[k];
      Y_(i) = ((prefix >> k) & 1) ? p_.HI(i) : p_.LO(i);
      sum = to_double(wide(sum) - wide(Y_(i)));
    }
    descend(depth, sum, prefix);
  }

 private:
  void descend(int k, double sum, std::uint64_t pattern) {
    if (k == c_.n) {
      ++best_.candidates;
      offer(base_ + pattern, sum);
      return;
    }
    if (c_.cannot_close(k, sum)) {
      best_.candidates += std::uint64_t{1} << (c_.n - k);
      return;
    }
    const int i = c_.order[k];
    Y_(i) = p_.LO(i);
    descend(k + 1, to_double(wide(sum) - wide(Y_(i))), pattern);
    Y_(i) = p_.HI(i);
    descend(k + 1, to_double(wide(sum) - wide(Y_(i))), pattern | std::uint64_t{1} << k);
  }

  // The candidate `index`, b taking the rest of the balance: visited when it
  // is a vertex.
  void offer(std::uint64_t index, double rest) {
    const int b = c_.b;
    Y_(b) = to_single(wide(rest));
    if (Y_(b) < p_.LO(b) || Y_(b) > p_.HI(b)) return;
    ++best_.vertices;
    visit_(c_, index, Y_);
  }

  const VertexProblem& p_;
  const Closing& c_;
  const Visit visit_;
  BestVertex& best_;
  const std::uint64_t base_;
  SingleVector Y_;
};

// The units of work: each closing coordinate's tree cut at `depth`.
struct Units {
  int depth = 0;
  std::uint64_t per_closing = 1;
  std::uint64_t count = 0;
  std::uint64_t candidates_each = 1;
};

// The units in the order the threads take them: a stride through all of them
// (kStride is a prime above 32, so coprime with M * 2^depth, and every unit
// comes once), so that any run of them mixes every closing coordinate and
// every part of its tree.  The share of the candidates done is then a fair
// share of the work, whose cost pruning and the crowding of the vertices make
// uneven from unit to unit; the answer does not depend on the order.
constexpr std::uint64_t kStride = 2654435761;

std::uint64_t unit_taken(const Units& u, std::uint64_t n) { return n * (kStride % u.count) % u.count; }

Units units_of(int M) {
  Units u;
  if (M < 1) return u;
  u.depth = std::max(0, M - 1 - kUnitBits);
  while (u.depth < M - 1 && (static_cast<std::uint64_t>(M) << u.depth) < kUnits) ++u.depth;
  while (u.depth > 0 && (static_cast<std::uint64_t>(M) << u.depth) > kMostUnits) --u.depth;
  u.per_closing = std::uint64_t{1} << u.depth;
  u.count = static_cast<std::uint64_t>(M) * u.per_closing;
  u.candidates_each = std::uint64_t{1} << (M - 1 - u.depth);
  return u;
}

}  // namespace

VertexProblem vertex_problem(const RunState& run) {
  VertexProblem problem;
  problem.M = run.M;
  copy_elements(problem.LO, run.XMIN, run.M);
  copy_elements(problem.HI, run.XMAX, run.M);
  copy_elements(problem.K, run.K, run.M);
  problem.TOTAL = run.A;
  problem.objective = run.objective_link.user;  // the same objective as the run's own evaluations
  return problem;
}

single candidate_share(std::uint64_t done, std::uint64_t total) {
  return total == 0 ? single{100} : to_single(static_cast<ext>(done) * 100 / static_cast<ext>(total));
}

std::uint64_t candidate_count(int M) {
  return M < 1 || M > kMostCountedVariables ? 0 : static_cast<std::uint64_t>(M) << (M - 1);
}

bool beats(single value, std::uint64_t index, const BestVertex& best) {
  return replaces_best(best.found, value, best.value, index < best.index);
}

void merge_tally(BestVertex& whole, const BestVertex& part) {
  const std::uint64_t vertices = whole.vertices + part.vertices;
  const std::uint64_t candidates = whole.candidates + part.candidates;
  if (part.found && beats(part.value, part.index, whole)) whole = part;
  whole.vertices = vertices;
  whole.candidates = candidates;
}

namespace {

// The enumeration's plan: its units and the closing coordinates' trees.
struct Plan {
  explicit Plan(const VertexProblem& p) : problem(p), units(units_of(p.M)), total(candidate_count(p.M)) {
    for (int b = 1; b <= p.M; ++b) closings.push_back(closing(p, b));
  }
  const VertexProblem& problem;
  Units units;
  std::uint64_t total;
  std::vector<Closing> closings;
};

// What one slot of the pool owns: its link, its batch, and the tally of the
// units it walked (whole units only: a unit left at a stop or a fault is
// not in it).
struct SlotWork {
  ObjectiveLink link;
  std::optional<VertexBatch> batch;
  BestVertex tally;
};

// A stop request seen inside a unit: the unit is left unfinished.
struct UnitStopped {};

// Walks unit `n` of the stride, item `item` of the round, into the slot's
// tally; true when the unit is whole on return (with a batch objective it is
// once its vertices are valued, told to the batch's `whole`).  A stop
// request is honoured before each vertex is valued.
bool walk_unit(const Plan& plan, std::uint64_t n, std::uint64_t item, SlotWork& slot, std::atomic<std::uint64_t>& done,
               const std::atomic<bool>* stop) {
  const Units& units = plan.units;
  const std::uint64_t u = unit_taken(units, n);
  const Closing& c = plan.closings[u / units.per_closing];
  if (slot.batch) {
    VertexBatch& batch = *slot.batch;
    Walk<GatherVertex>(plan.problem, c, GatherVertex{batch}, batch.open(item)).unit(units.depth, u % units.per_closing);
    batch.unit_walked();
    return false;
  }
  // A local copy: the slots lie side by side, and a store per candidate
  // into a shared cache line would slow every thread down.
  BestVertex local = slot.tally;
  const auto visit = [&](const Closing& closing, std::uint64_t index, const SingleVector& Y) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw UnitStopped{};
    const single value = FUNC_AT(plan.problem.M, plan.problem.K, slot.link, Y);
    if (beats(value, index, local)) take(local, value, index, closing.b, Y);
  };
  Walk<decltype(visit)>(plan.problem, c, visit, local).unit(units.depth, u % units.per_closing);
  done.fetch_add(units.candidates_each, std::memory_order_relaxed);
  slot.tally = local;
  return true;
}

// The slots' tallies as one: the best under the tie rule, the counts summed.
BestVertex reduce(const std::vector<SlotWork>& slots) {
  BestVertex whole;
  for (const SlotWork& slot : slots) merge_tally(whole, slot.tally);
  return whole;
}

}  // namespace

std::uint64_t unit_count(int M) { return units_of(M).count; }

namespace {

// The most units of one round of a run with a ledger: the units walked in a
// round are marked in a bitmap of this many bits (512 KiB).
constexpr std::uint64_t kRoundUnits = std::uint64_t{1} << 22;

// Which units of a round were walked whole.
class RoundMarks {
 public:
  explicit RoundMarks(std::uint64_t units) : words_((units + 63) / 64) {}
  void clear(std::uint64_t units) {
    for (std::size_t w = 0; w < (units + 63) / 64; ++w) words_[w].store(0, std::memory_order_relaxed);
  }
  void mark(std::uint64_t j) { words_[j / 64].fetch_or(std::uint64_t{1} << (j % 64), std::memory_order_relaxed); }
  bool marked(std::uint64_t j) const { return (words_[j / 64].load(std::memory_order_relaxed) >> (j % 64)) & 1; }

 private:
  std::vector<std::atomic<std::uint64_t>> words_;
};

// The units of a round marked walked, added to the record's spans.
void add_marked(const RoundMarks& marks, const UnitsLeft& left, std::uint64_t items, UnitSpans& done) {
  std::uint64_t begin = 0, end = 0;
  for (std::uint64_t j = 0; j < items; ++j) {
    if (!marks.marked(j)) continue;
    const std::uint64_t n = left.unit(j);
    if (n != end) {
      done.add(begin, end);
      begin = n;
    }
    end = n + 1;
  }
  done.add(begin, end);
}

}  // namespace

BestVertex enumerate_vertices(const VertexProblem& problem, unsigned threads,
                              const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                              const std::atomic<bool>* stop, const ThreadStarter& start_thread,
                              const EnumerationLedger* ledger) {
  const Plan plan(problem);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, std::max<std::uint64_t>(1, plan.units.count)));

  // With a progress callback every worker is a thread of its own and the
  // calling thread reports; without one the calling thread is a worker too.
  WorkerPool pool(progress ? threads : threads - 1, WorkerPoolOptions{{}, true, start_thread});
  EnumerationRecord record;
  if (ledger != nullptr) record = ledger->start;
  std::atomic<std::uint64_t> done{record.tally.candidates};
  std::atomic<bool> stopped{false};
  std::optional<RoundMarks> marks;
  if (ledger != nullptr) marks.emplace(kRoundUnits);
  std::atomic<std::uint64_t> walked{0};  // units of the round whole so far
  const auto mark_whole = [&](std::uint64_t j) {
    if (!marks) return;
    marks->mark(j);
    walked.fetch_add(1, std::memory_order_relaxed);
  };
  std::vector<SlotWork> slots(pool.slots());
  for (SlotWork& slot : slots) {
    slot.link.user = problem.objective;
    if (problem.batch) slot.batch.emplace(problem, done, slot.tally, mark_whole);
  }
  // The record's tally: the start's and this call's units.
  const auto tally = [&] {
    BestVertex whole = record.tally;
    merge_tally(whole, reduce(slots));
    return whole;
  };

  auto last_kept = std::chrono::steady_clock::now();
  for (;;) {
    // Without a ledger one round takes every unit; with one, each round
    // takes the units left, the ones a cut round passed over included.
    const UnitsLeft left(record.done, plan.units.count);
    const std::uint64_t items = ledger != nullptr ? std::min(kRoundUnits, left.count()) : left.count();
    if (items == 0) break;
    if (marks) marks->clear(items);
    walked = 0;
    const auto round_start = std::chrono::steady_clock::now();

    const auto walk = [&](unsigned s, std::uint64_t j) {
      try {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw UnitStopped{};
        if (walk_unit(plan, left.unit(j), j, slots[s], done, stop)) mark_whole(j);
      } catch (const UnitStopped&) {
        stopped.store(true, std::memory_order_relaxed);
        pool.cancel();
      } catch (const EvaluationStopped&) {
        // The stop ended an evaluation of the unit, or a batch of the units
        // that the slot has not yet valued whole: they are left out.
        if (slots[s].batch) slots[s].batch->drop(ledger == nullptr);
        stopped.store(true, std::memory_order_relaxed);
        pool.cancel();
      }
    };
    if (progress) {
      pool.run_watched(items, walk, std::chrono::milliseconds(40), [&] {
        progress(done.load(), plan.total);
        // A round ends once the ledger's period has passed, so that the
        // record is kept on time however long the units take.
        if (ledger != nullptr && walked.load(std::memory_order_relaxed) > 0 &&
            std::chrono::steady_clock::now() - round_start >= ledger->period)
          pool.cancel();
      });
    } else {
      pool.run(items, walk);
    }

    // The vertices still gathered: valued, each slot's batch an item; at a
    // stop without a ledger they count as not met, with the units they came
    // from.  With one, a batch that a stop ends leaves its units out of the
    // record (and the units of a round are marked only once whole).
    if (problem.batch) {
      if (stopped.load() && ledger == nullptr)
        for (SlotWork& slot : slots) slot.batch->drop(true);
      else
        pool.run(slots.size(), [&](unsigned, std::uint64_t n) {
          try {
            slots[n].batch->flush();
          } catch (const EvaluationStopped&) {
            slots[n].batch->drop(ledger == nullptr);
            stopped.store(true, std::memory_order_relaxed);
          }
        });
    }
    if (ledger == nullptr) break;
    add_marked(*marks, left, items, record.done);
    if (stopped.load() || record.done.count() == plan.units.count) break;
    const auto now = std::chrono::steady_clock::now();
    if (ledger->keep && now - last_kept >= ledger->period) {
      ledger->keep(EnumerationRecord{record.done, tally()});
      last_kept = now;
    }
  }
  if (progress) progress(done.load(), plan.total);
  BestVertex whole = tally();
  if (ledger != nullptr && ledger->keep) ledger->keep(EnumerationRecord{record.done, whole});
  return whole;
}

}  // namespace cutbox
