#include "search/rib_climb.h"

#include <array>

#include "search/close_balance.h"
#include "search/support_pool.h"

namespace cutbox {

namespace {

// The neighbour of X along the rib of j, the basis being p: false when j is
// on neither bound and has no rib.  K is the basis at the neighbour.
bool rib_trial(int M, const SingleVector& X, int p, int j, const SingleVector& LO, const SingleVector& HI,
               SingleVector& TRIAL, int& K) {
  // The width is a double; the rooms are compared with it unrounded.
  const double W = to_double(wide(HI(j)) - wide(LO(j)));
  for (int i = 1; i <= M; ++i) TRIAL(i) = X(i);
  K = p;
  bool on_bound = false;
  if (X(j) == LO(j)) {  // the rib raises j and lowers the basis
    on_bound = true;
    const ext room = wide(X(p)) - wide(LO(p));
    if (room >= wide(W)) {
      TRIAL(j) = HI(j);
      TRIAL(p) = to_single(wide(X(p)) - wide(W));
    } else {
      TRIAL(j) = to_single(wide(X(j)) + room);
      TRIAL(p) = LO(p);
      K = j;
    }
  }
  // Looks at X, not TRIAL: a component of zero width passes both tests.
  if (X(j) == HI(j)) {  // the rib lowers j and raises the basis
    on_bound = true;
    const ext room = wide(HI(p)) - wide(X(p));
    if (room >= wide(W)) {
      TRIAL(j) = LO(j);
      TRIAL(p) = to_single(wide(X(p)) + wide(W));
    } else {
      TRIAL(j) = to_single(wide(X(j)) - room);
      TRIAL(p) = HI(p);
      K = j;
    }
  }
  return on_bound;
}

// What the climb does with the value of a point it evaluates.
enum class Use { kEntry, kRib, kFinal };

struct Planned {
  Use use = Use::kEntry;
  int j = 0;  // the rib
  int K = 0;  // the basis at its neighbour
};

}  // namespace

// The climb walks its evaluations in batches: the points it evaluates next
// as long as no rib rises (the entry point, the ribs left in the scan, the
// closed final point), as many as evaluations_ahead allows, are evaluated at
// once, then taken in that order with the decisions of a climb that
// evaluates them one by one.  Behind the first rib that rises (or a fault,
// or a link left off its start) the rest of the batch is dropped unseen and
// the next batch starts from the new course.  A batch of one is evaluated
// in turn: on one thread the climb is the plain sequential one.
void RIB_CLIMB(RunState& run, SingleVector& X, std::int16_t& BASIS, single& VALUE, const SingleVector& LO,
               const SingleVector& HI, single TOTAL, [[maybe_unused]] std::string_view MODE_TEXT) {
  const int M = run.M;
  std::array<SingleVector, kMaxVariables + 1> points;
  std::array<Planned, kMaxVariables + 1> plan;
  std::array<AheadEvaluation, kMaxVariables + 1> results;
  bool entered = false;
  int next_j = 1;  // the next rib of the scan from the basis
  for (;;) {
    const int ahead = evaluations_ahead(run);
    const int p = BASIS;
    int count = 0;
    if (!entered) {
      points[0] = X;
      plan[0] = {Use::kEntry, 0, 0};
      count = 1;
    }
    int j = next_j;
    for (; j <= M && count < ahead; ++j) {
      if (j == p) continue;
      Planned& step = plan[static_cast<std::size_t>(count)];
      if (!rib_trial(M, X, p, j, LO, HI, points[static_cast<std::size_t>(count)], step.K)) continue;
      step.use = Use::kRib;
      step.j = j;
      ++count;
    }
    // No rib left: when a scan accepts nothing, the basis closes the balance.
    if (j > M && count < ahead) {
      SingleVector& last = points[static_cast<std::size_t>(count)];
      last = X;
      close_balance(last, M, BASIS, LO, HI, TOTAL);
      plan[static_cast<std::size_t>(count)] = {Use::kFinal, 0, 0};
      ++count;
    }

    if (count > 1) evaluate_ahead(run, points.data(), count, results.data());
    for (int n = 0; n < count; ++n) {
      const auto at = static_cast<std::size_t>(n);
      const single v = count == 1 ? run.FUNC_AT(points[0]) : take_ahead(run, results[at]);
      const Planned& step = plan[at];
      if (step.use == Use::kFinal) {
        for (int i = 1; i <= M; ++i) X(i) = points[at](i);
        VALUE = v;
        return;
      }
      if (step.use == Use::kEntry) {
        VALUE = v;
        entered = true;
      } else {
        next_j = step.j + 1;
        if (v > VALUE) {
          for (int i = 1; i <= M; ++i) X(i) = points[at](i);
          VALUE = v;
          BASIS = static_cast<std::int16_t>(step.K);
          next_j = 1;
          break;
        }
      }
      // The next evaluation would start where this one left the supplier.
      if (run.objective_link.ARG_CURSOR != 0) break;
    }
  }
}

}  // namespace cutbox
