// The exact mode's estimate of the time left, from the share of the
// candidates done and the time taken so far.
//
// The candidates are the one measure of the enumeration's work whose total is
// known before it starts.  Their cost is uneven: a subtree whose balance
// cannot close is passed over for nothing, while the vertices crowd into the
// subtrees whose choices sum near the balance.  The threads take the units of
// work in a stride through all of them (search/vertex_enumeration.cpp), so
// any per cent of them mixes cheap and dear subtrees alike and the share of
// the candidates done is a fair share of the work; what the run's rate cannot
// foresee (a change in the machine's load, the threads' start) keeps it an
// estimate, shown only once it has a second and a per cent of the work behind
// it, and drawn smoothly.
#pragma once

#include <cstdint>
#include <functional>

namespace cutbox {

class TimeLeft {
 public:
  // Seconds since any fixed start, never decreasing; read once at
  // construction (the start of the work) and once per update.
  using Elapsed = std::function<double()>;

  // The steady clock of the process, which a change of the time of day does
  // not move.
  static Elapsed steady_clock();

  explicit TimeLeft(Elapsed elapsed = steady_clock());

  // Seconds left once `done` of the work (0 to 1) is done; NaN while the
  // estimate is not yet known (under kMinSeconds or kMinShare of the work),
  // 0 once all of it is done after an estimate has been known (NaN when it
  // never was).  Once known it stays known.
  //
  // The raw estimate takes the run's average rate: the end at
  // elapsed / done.  The end shown follows it as an exponential average with
  // the time constant kSmoothingSeconds (the first known end unsmoothed), so
  // that reports 40 ms apart, each after a few units of unequal cost, do not
  // make it jump, while a change of the rate shows within a few seconds; the
  // time left is the end shown minus the time elapsed, never below 0.
  double update(double done);
  // The same after `done` of `total` units (all done when there are none).
  double update(std::uint64_t done, std::uint64_t total);

  static constexpr double kMinSeconds = 1;   // a rate measured over less is noise
  static constexpr double kMinShare = 0.01;  // nor over less of the work than this
  static constexpr double kSmoothingSeconds = 1;

 private:
  Elapsed elapsed_;
  double start_ = 0;
  double last_ = 0;  // the time of the last update
  double end_ = 0;   // the end shown, seconds after the start
  bool known_ = false;
};

}  // namespace cutbox
