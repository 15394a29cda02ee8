// The convexity check: the midpoint inequality of convexity,
// f((a+b)/2) <= (f(a) + f(b))/2, on pairs of sampled points of the
// box-and-balance set.  The search, and the exact mode's best vertex, assume a
// convex objective, whose maximum over the polytope lies at a vertex; a pair
// that breaks the inequality shows the assumption false, while pairs that all
// keep it prove nothing.
//
// Sampling, in the problem's own coordinates x:
//  1. A point u uniform in the scaled box (y = K x), from a 64-bit splitmix
//     generator with the fixed seed kSampleSeed, is moved along (1, ..., 1)
//     onto the balance plane and clipped to the box: the Euclidean projection
//     y(i) = clamp(u(i) + t) with sum y = A, t found by bisection.  Points of
//     the box near the plane stay where they are, so the samples fill the
//     inside of the polytope as well as its faces.
//  2. Coordinate i is then put on the grid of multiples of
//     g(i) = 2^(ilogb(max(|XMIN(i)|, |XMAX(i)|)) - 22) within its bounds;
//     the coordinate with the most room to its bounds in y takes A minus the
//     others (summed in ext) divided by its K, on its grid.  Every midpoint
//     of two grid points is then a single exactly, so the objective is
//     evaluated at the true midpoint and only its values are rounded.  The
//     price is the balance: a sample meets it to within |K(b)| g(b) / 2 of its
//     closing coordinate b (a unit or two in the last place of b's bounds),
//     unless b stands at the last grid point inside a bound, where the
//     roundings of the others may be left over as well.
//  3. sample_pairs(M) pairs (a, b) are drawn, pair n from samples 2n and
//     2n + 1 of the sequence, each evaluated at a, b and the midpoint:
//     3 sample_pairs(M) evaluations, counted on their own.  Sample n comes
//     from draws n M to n M + M - 1 of the generator, so the pairs may run
//     on several threads and are still the same ones on every run, and the
//     verdict, read over the pairs in their order, is that of one thread.
//     A smaller check's pairs are the first ones of the full check.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/numerics.h"
#include "base/vectors.h"
#include "func/func_at.h"

namespace cutbox {

// 256 pairs, 768 evaluations: little beside a search's thousands, and enough
// segments that an objective concave over a good part of the polytope breaks
// the inequality on some of them.
inline constexpr int kSamplePairs = 256;
// A small problem's check at the least: 32 pairs cost the test objective's
// run at M = 4 a few per cent, and fewer would save nothing measurable while
// the best sampled point, which the report sets against the answer, came
// from ever fewer points of the polytope.
inline constexpr int kFewestSamplePairs = 32;
// Any fixed value would do; this one is the program's, kept so that the
// samples stay the same from release to release.
inline constexpr std::uint64_t kSampleSeed = 0x2545F4914F6CDD1DULL;
// The rounding allowance of the inequality, in units in the last place of the
// largest of |f(a)|, |f(b)|, |f(mid)|; rounding_allowance() in the source
// derives it.
inline constexpr int kAllowanceUlps = 4;

// The problem in its own coordinates, as read (before the scaling).
struct SampleProblem {
  std::int16_t M = 0;
  RunVector<single> XMIN, XMAX, K;
  single A = 0;
  UserObjective objective;  // unset: the linked objective
};

struct ConvexityCheck {
  bool ran = false;
  // A stop request ended the check before its pairs were all tested: it
  // shows nothing (ran stays false), and the other members are as it left
  // them.
  bool abandoned = false;
  std::uint64_t pairs = 0;         // pairs tested
  std::uint64_t failed_pairs = 0;  // pairs whose midpoint exceeds the allowance
  // The largest f(mid) - (f(a) + f(b))/2 over the pairs, 0 when no midpoint
  // lies above its chord.
  single worst_violation = 0;
  // The best of every point evaluated (ties keep the first), in the problem's
  // own coordinates.
  single best_sample_value = 0;
  RunVector<single> best_sample_x;
  // The best sample beats the answer by more than the rounding allowance.
  bool sample_better = false;
  std::uint64_t evaluations = 0;  // objective evaluations of the check

  bool convex() const { return failed_pairs == 0; }
};

// The pairs of the check at M variables: kSamplePairs, but for a problem
// whose M 2^(M-1) candidate vertices are fewer than the full check's
// evaluations, where a third of the candidates (rounded up), and at least
// kFewestSamplePairs, keep the check near the cost of the exact mode itself:
// 32 pairs for M = 1 to 5, 64 for M = 6, 150 for M = 7, 256 from M = 8 (and
// past the 64 bits of the count of the candidates).
int sample_pairs(int M);

// The check on `problem`, against the answer's value ANSWER_VALUE, on
// `pairs` pairs (0: sample_pairs(M)).  A fault of the objective stops the
// run as it does in the search ("Overflow" in the module FUNC), the first
// in the order of the pairs.  `stop` (optional) is read before each
// evaluation: once it is set the check is abandoned.  The first pair runs
// on the calling thread, timed, and the others on up to `threads` threads
// (0: one per core), as many as their work is worth (a millisecond each at
// the least), which then call the objective at once;
// the outcome is the same on any number.
ConvexityCheck check_convexity(const SampleProblem& problem, single ANSWER_VALUE,
                               const std::atomic<bool>* stop = nullptr, unsigned threads = 1, int pairs = 0);

// The allowance for values f(a), f(b), f(mid), or for two values with the
// third 0: `roundings` units in the last place of the largest magnitude.
ext rounding_allowance(single fa, single fb, single fm, int roundings = kAllowanceUlps);

// The roundings the check of an objective of M variables allows: up to
// kMaxExactVariables, kAllowanceUlps; past them (the exact mode with terms,
// whose objective sums M terms in single) M, one per partial sum.
int allowed_roundings(int M);

}  // namespace cutbox
