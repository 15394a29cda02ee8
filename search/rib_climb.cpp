#include "search/rib_climb.h"

#include "search/climb_evaluator.h"
#include "search/close_balance.h"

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

// The points a scan visits from X with basis p, from the rib of j on, as
// long as no rib rises: the ribs in index order, then X with the basis
// closing the balance.  With `entry` X itself comes first.
class ScanCourse {
 public:
  ScanCourse(int M, const SingleVector& X, int p, int j, bool entry, const SingleVector& LO, const SingleVector& HI,
             single TOTAL)
      : M_(M), X_(X), p_(p), j_(j), entry_(entry), LO_(LO), HI_(HI), TOTAL_(TOTAL) {}

  bool next(SingleVector& point) {
    if (entry_) {
      entry_ = false;
      point = X_;
      return true;
    }
    for (int K = 0; j_ <= M_; ++j_)
      if (j_ != p_ && rib_trial(M_, X_, p_, j_, LO_, HI_, point, K)) {
        ++j_;
        return true;
      }
    if (closed_) return false;
    closed_ = true;
    point = X_;
    close_balance(point, M_, p_, LO_, HI_, TOTAL_);
    return true;
  }

 private:
  int M_;
  SingleVector X_;
  int p_, j_;
  bool entry_;
  bool closed_ = false;
  const SingleVector& LO_;
  const SingleVector& HI_;
  single TOTAL_;
};

// The climb itself, one evaluation after the other.
template <class Evaluator>
void climb(Evaluator& f, int M, SingleVector& X, std::int16_t& BASIS, single& VALUE, const SingleVector& LO,
           const SingleVector& HI, single TOTAL) {
  f.expect([&] { return ScanCourse(M, X, BASIS, 1, true, LO, HI, TOTAL); });
  VALUE = f.value(X);
  SingleVector TRIAL;
  int K = 0;
  for (int j = 1; j <= M; ++j) {
    if (j == BASIS || !rib_trial(M, X, BASIS, j, LO, HI, TRIAL, K)) continue;
    const single v = f.value(TRIAL);
    if (v > VALUE) {  // the first rise is taken, and the scan starts again
      for (int i = 1; i <= M; ++i) X(i) = TRIAL(i);
      VALUE = v;
      BASIS = static_cast<std::int16_t>(K);
      j = 0;
      f.expect([&] { return ScanCourse(M, X, BASIS, 1, false, LO, HI, TOTAL); });
    }
  }
  // No rib rises: the basis closes the balance.
  close_balance(X, M, BASIS, LO, HI, TOTAL);
  VALUE = f.value(X);
}

}  // namespace

void RIB_CLIMB(RunState& run, SingleVector& X, std::int16_t& BASIS, single& VALUE, const SingleVector& LO,
               const SingleVector& HI, single TOTAL, [[maybe_unused]] std::string_view MODE_TEXT) {
  with_climb_evaluator<ScanCourse>(run, [&](auto& f) { climb(f, run.M, X, BASIS, VALUE, LO, HI, TOTAL); });
}

}  // namespace cutbox
