#include "search/convexity_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

#include "search/vertex_enumeration.h"
#include "search/worker_pool.h"

namespace cutbox {
namespace {

// splitmix64: a fixed sequence on every platform, which the standard's
// distributions do not promise.  Its state only counts up by a constant, so
// draw n of the sequence is reached at once: each pair's points can be drawn
// on any thread, the same as in turn.
class SampleSource {
 public:
  SampleSource(std::uint64_t seed, std::uint64_t skip) : state_(seed + skip * kGamma) {}

  // Uniform in [0, 1), 53 bits.
  ext uniform() { return wide(static_cast<double>(next() >> 11) * 0x1p-53); }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += kGamma);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  static constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ULL;
  std::uint64_t state_;
};

// Unit in the last place of a single: 2^(e - 23) for 2^e <= |v| < 2^(e+1),
// the subnormals' spacing 2^-149 at the bottom.
ext ulp(single v) {
  if (v == 0) return std::ldexp(wide(1), -149);
  return std::ldexp(wide(1), std::max(std::ilogb(v) - 23, -149));
}

// Coordinate i's grid: the spacing, and the first and last grid points
// within its bounds.  `fixed` when no two grid points fit (a range of a unit
// or two in the last place): the coordinate then stays at XMIN(i).
struct Grid {
  ext spacing = 0, first = 0, last = 0;
  bool fixed = false;

  bool operator==(const Grid&) const = default;  // for Vector<Grid>

  ext nearest(ext x) const {
    if (fixed) return first;
    return std::clamp(std::nearbyint(x / spacing) * spacing, first, last);
  }
};

Grid grid_of(single lo, single hi) {
  const single reach = std::max(std::fabs(lo), std::fabs(hi));
  const int e = reach == 0 ? -149 : std::ilogb(reach);
  // A multiple of 2^(e-22) within +-reach < 2^(e+1) is a single, and so is
  // the midpoint of two of them, a multiple of 2^(e-23).
  Grid g;
  g.spacing = std::ldexp(wide(1), std::max(e - 22, -148));
  g.first = std::ceil(wide(lo) / g.spacing) * g.spacing;
  g.last = std::floor(wide(hi) / g.spacing) * g.spacing;
  if (!(g.first < g.last)) {
    g.fixed = true;
    g.first = g.last = wide(lo);
  }
  return g;
}

using ExtVector = RunVector<ext>;

class Sampler {
 public:
  explicit Sampler(const SampleProblem& p) : p_(p), lo_(p.M), hi_(p.M), grid_(p.M) {
    for (int i = 1; i <= p.M; ++i) {
      const ext a = wide(p.K(i)) * wide(p.XMIN(i));
      const ext b = wide(p.K(i)) * wide(p.XMAX(i));
      lo_(i) = std::min(a, b);
      hi_(i) = std::max(a, b);
      grid_(i) = grid_of(p.XMIN(i), p.XMAX(i));
    }
  }

  // Sample n (0, 1, ...): drawn from M draws of its own, n M to n M + M - 1.
  RunVector<single> point(std::uint64_t n) const {
    const int m = p_.M;
    SampleSource source(kSampleSeed, n * static_cast<std::uint64_t>(m));
    ExtVector y(m);
    for (int i = 1; i <= m; ++i) y(i) = lo_(i) + source.uniform() * (hi_(i) - lo_(i));
    project(y);

    // The closing coordinate: the most room to its bounds, the first on a tie.
    int basis = 1;
    ext most_room = -1;
    for (int i = 1; i <= m; ++i) {
      const ext room = grid_(i).fixed ? 0 : std::min(y(i) - lo_(i), hi_(i) - y(i));
      if (room > most_room) {
        most_room = room;
        basis = i;
      }
    }
    RunVector<single> x(m);
    ext rest = wide(p_.A);
    for (int i = 1; i <= m; ++i) {
      if (i == basis) continue;
      x(i) = to_single(grid_(i).nearest(y(i) / wide(p_.K(i))));
      rest -= wide(p_.K(i)) * wide(x(i));
    }
    x(basis) = to_single(grid_(basis).nearest(rest / wide(p_.K(basis))));
    return x;
  }

 private:
  // y onto sum y = A: y(i) = clamp(y(i) + t, lo(i), hi(i)), whose sum grows
  // with t; t by bisection between the shifts that put every coordinate on
  // its lower bound and every one on its upper bound.
  void project(ExtVector& y) const {
    const int m = p_.M;
    ext t_lo = 0, t_hi = 0;
    for (int i = 1; i <= m; ++i) {
      t_lo = i == 1 ? lo_(i) - y(i) : std::min(t_lo, lo_(i) - y(i));
      t_hi = i == 1 ? hi_(i) - y(i) : std::max(t_hi, hi_(i) - y(i));
    }
    const auto shifted_sum = [&](ext t) {
      ext sum = 0;
      for (int i = 1; i <= m; ++i) sum += std::clamp(y(i) + t, lo_(i), hi_(i));
      return sum;
    };
    for (int step = 0; step < 128; ++step) {
      const ext mid = t_lo + (t_hi - t_lo) / 2;
      if (mid == t_lo || mid == t_hi) break;
      (shifted_sum(mid) < wide(p_.A) ? t_lo : t_hi) = mid;
    }
    for (int i = 1; i <= m; ++i) y(i) = std::clamp(y(i) + t_hi, lo_(i), hi_(i));
  }

  const SampleProblem& p_;
  ExtVector lo_, hi_;  // the scaled box
  RunVector<Grid> grid_;
};

}  // namespace

// The allowance.  With the midpoint exact (the grid), the only rounding is in
// the three values.  An objective whose value is its exact value f rounded
// once to single is within half a unit in the last place, so for a convex f
//
//   F(mid) - (F(a) + F(b))/2 <= f(mid) - (f(a) + f(b))/2 + u/2 + u/4 + u/4 <= u,
//
// u the unit in the last place of the largest of |F(a)|, |F(b)|, |F(mid)|
// (the chord's mean is exact in ext).  An objective that rounds r partial
// results of that size to single, as one written in single precision does,
// is within r/2 units each, and the same sum gives r units: kAllowanceUlps = 4
// allows four such roundings.  Cancellation inside the objective (partial
// results far larger than its value) is not covered.
ext rounding_allowance(single fa, single fb, single fm, int roundings) {
  const single largest = std::max({std::fabs(fa), std::fabs(fb), std::fabs(fm)});
  return roundings * ulp(largest);
}

int allowed_roundings(int M) { return M <= kMaxExactVariables ? kAllowanceUlps : M; }

namespace {

// Thrown before an evaluation once a stop is requested.
struct CheckAbandoned {};

// What one pair left: its three values, or how it ended early.  Its points
// are drawn again for the best sample only: kept for every pair they would
// take 3 M singles each.
struct PairOutcome {
  single fa = 0, fb = 0, fm = 0;
  bool abandoned = false;
  std::exception_ptr fault;
};

// The work worth a thread of its own: its start, its stack's first pages and
// its join cost about a tenth of this in processor time (measured at M = 20,
// where a fifth of it for each thread cost a third more of the run's time).
constexpr double kThreadWorkSeconds = 1e-3;

}  // namespace

int sample_pairs(int M) {
  if (M > kMostCountedVariables) return kSamplePairs;  // candidates past 64 bits
  const std::uint64_t scaled = (candidate_count(M) + 2) / 3;
  return static_cast<int>(std::clamp<std::uint64_t>(scaled, kFewestSamplePairs, kSamplePairs));
}

ConvexityCheck check_convexity(const SampleProblem& problem, single ANSWER_VALUE, const std::atomic<bool>* stop,
                               unsigned threads, int pairs) {
  if (pairs == 0) pairs = sample_pairs(problem.M);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  RunVector<single> unit(problem.M);  // FUNC_AT's unscaling by 1 hands the point over as it is
  for (int i = 1; i <= problem.M; ++i) unit(i) = 1;
  const Sampler sampler(problem);
  // The midpoint of pair n, exact.
  const auto midpoint = [&](const RunVector<single>& a, const RunVector<single>& b) {
    RunVector<single> mid(problem.M);
    for (int i = 1; i <= problem.M; ++i) mid(i) = to_single((wide(a(i)) + wide(b(i))) / 2);
    return mid;
  };
  std::vector<PairOutcome> outcomes(static_cast<std::size_t>(pairs));

  // Pair n: samples 2n and 2n + 1 and their midpoint, evaluated in that
  // order.  Its outcome alone is written, so the pairs can run at once.
  // False when it ended early.
  const auto run_pair = [&](std::uint64_t n, ObjectiveLink& link) {
    PairOutcome& o = outcomes[n];
    const auto evaluate = [&](const RunVector<single>& x) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw CheckAbandoned{};
      try {
        return FUNC_AT(problem.M, unit, link, x);
      } catch (const EvaluationStopped&) {
        throw CheckAbandoned{};  // the stop ended this evaluation
      }
    };
    try {
      const RunVector<single> a = sampler.point(2 * n);
      const RunVector<single> b = sampler.point(2 * n + 1);
      o.fa = evaluate(a);
      o.fb = evaluate(b);
      o.fm = evaluate(midpoint(a, b));
      return true;
    } catch (const CheckAbandoned&) {
      o.abandoned = true;
    } catch (...) {
      o.fault = std::current_exception();
    }
    return false;
  };

  // The first pair on this thread, timed: the others get as many threads as
  // their work is worth.
  ObjectiveLink first_link;
  first_link.user = problem.objective;
  const auto started = std::chrono::steady_clock::now();
  const bool whole = run_pair(0, first_link);
  const double pair_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double worth = std::ceil(pair_seconds * (pairs - 1) / kThreadWorkSeconds);
  threads = static_cast<unsigned>(std::clamp<double>(worth, 1, threads));
  WorkerPool pool(whole ? threads - 1 : 0);
  std::vector<ObjectiveLink> links(pool.slots());
  for (ObjectiveLink& link : links) link.user = problem.objective;
  if (whole)
    pool.run(static_cast<std::uint64_t>(pairs - 1), [&](unsigned slot, std::uint64_t n) {
      if (!run_pair(n + 1, links[slot])) pool.cancel();
    });
  links.push_back(first_link);

  // The outcomes in the order of the pairs, as one thread would meet them:
  // the pairs are taken in that order, so every pair before the first that
  // ended early has run.
  ConvexityCheck check;
  for (const ObjectiveLink& link : links) check.evaluations += link.evaluations;
  // The best sample: pair n's point a (0), b (1) or midpoint (2).
  std::uint64_t best_pair = 0;
  int best_of_pair = 0;
  const auto keep_best = [&](single value, std::uint64_t n, int which) {
    if ((n == 0 && which == 0) || value > check.best_sample_value) {
      check.best_sample_value = value;
      best_pair = n;
      best_of_pair = which;
    }
  };
  const int roundings = allowed_roundings(problem.M);
  ext worst = 0;
  for (std::uint64_t n = 0; n < outcomes.size(); ++n) {
    const PairOutcome& o = outcomes[n];
    if (o.fault) std::rethrow_exception(o.fault);
    if (o.abandoned) {
      check.abandoned = true;
      return check;
    }
    keep_best(o.fa, n, 0);
    keep_best(o.fb, n, 1);
    keep_best(o.fm, n, 2);
    const ext violation = wide(o.fm) - (wide(o.fa) + wide(o.fb)) / 2;
    if (violation > rounding_allowance(o.fa, o.fb, o.fm, roundings)) ++check.failed_pairs;
    worst = std::max(worst, violation);
    ++check.pairs;
  }
  const RunVector<single> a = sampler.point(2 * best_pair);
  check.best_sample_x = best_of_pair == 0   ? a
                        : best_of_pair == 1 ? sampler.point(2 * best_pair + 1)
                                            : midpoint(a, sampler.point(2 * best_pair + 1));
  check.ran = true;
  check.worst_violation = saturated_single(worst);
  check.sample_better = wide(check.best_sample_value) - wide(ANSWER_VALUE) >
                        rounding_allowance(check.best_sample_value, ANSWER_VALUE, 0, roundings);
  return check;
}

}  // namespace cutbox
