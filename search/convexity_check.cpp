#include "search/convexity_check.h"

#include <algorithm>
#include <cmath>

namespace cutbox {
namespace {

// splitmix64: a fixed sequence on every platform, which the standard's
// distributions do not promise.
class SampleSource {
 public:
  explicit SampleSource(std::uint64_t seed) : state_(seed) {}

  // Uniform in [0, 1), 53 bits.
  ext uniform() { return wide(static_cast<double>(next() >> 11) * 0x1p-53); }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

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
  explicit Sampler(const SampleProblem& p) : p_(p), source_(kSampleSeed), lo_(p.M), hi_(p.M), grid_(p.M) {
    for (int i = 1; i <= p.M; ++i) {
      const ext a = wide(p.K(i)) * wide(p.XMIN(i));
      const ext b = wide(p.K(i)) * wide(p.XMAX(i));
      lo_(i) = std::min(a, b);
      hi_(i) = std::max(a, b);
      grid_(i) = grid_of(p.XMIN(i), p.XMAX(i));
    }
  }

  RunVector<single> next_point() {
    const int m = p_.M;
    ExtVector y(m);
    for (int i = 1; i <= m; ++i) y(i) = lo_(i) + source_.uniform() * (hi_(i) - lo_(i));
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
  SampleSource source_;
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

}  // namespace

ConvexityCheck check_convexity(const SampleProblem& problem, single ANSWER_VALUE, const std::atomic<bool>* stop) {
  ConvexityCheck check;
  ObjectiveLink link;
  link.user = problem.objective;
  RunVector<single> unit(problem.M);  // FUNC_AT's unscaling by 1 hands the point over as it is
  for (int i = 1; i <= problem.M; ++i) unit(i) = 1;
  const auto evaluate = [&](const RunVector<single>& x) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw CheckAbandoned{};
    single value = 0;
    try {
      value = FUNC_AT(problem.M, unit, link, x);
    } catch (const EvaluationStopped&) {
      throw CheckAbandoned{};  // the stop ended this evaluation
    }
    if (link.evaluations == 1 || value > check.best_sample_value) {
      check.best_sample_value = value;
      check.best_sample_x = x;
    }
    return value;
  };

  Sampler sampler(problem);
  const int roundings = allowed_roundings(problem.M);
  ext worst = 0;
  try {
    for (int pair = 0; pair < kSamplePairs; ++pair) {
      const RunVector<single> a = sampler.next_point();
      const RunVector<single> b = sampler.next_point();
      RunVector<single> mid(problem.M);
      for (int i = 1; i <= problem.M; ++i) mid(i) = to_single((wide(a(i)) + wide(b(i))) / 2);  // exact
      const single fa = evaluate(a);
      const single fb = evaluate(b);
      const single fm = evaluate(mid);
      const ext violation = wide(fm) - (wide(fa) + wide(fb)) / 2;
      if (violation > rounding_allowance(fa, fb, fm, roundings)) ++check.failed_pairs;
      worst = std::max(worst, violation);
      ++check.pairs;
    }
  } catch (const CheckAbandoned&) {
    check.abandoned = true;
    check.evaluations = link.evaluations;
    return check;
  }
  check.ran = true;
  check.worst_violation = saturated_single(worst);
  check.sample_better = wide(check.best_sample_value) - wide(ANSWER_VALUE) >
                        rounding_allowance(check.best_sample_value, ANSWER_VALUE, 0, roundings);
  check.evaluations = link.evaluations;
  return check;
}

}  // namespace cutbox
