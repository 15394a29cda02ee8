// How many threads the batches of the search run on when the count is
// adapted to the machine (SearchControl::adapt_threads): what the machine
// can give at the start, then what the batches show.  A batch of the support steps or of the evaluations ahead of need
// ends with its slowest thread, so on a machine that other work keeps busy
// one thread that loses its core holds the whole batch; fewer threads that
// keep their cores then go faster than many that take turns.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cutbox {

// The cores this process may run on (its affinity mask), at least 1.
unsigned usable_cores();

// The threads runnable on the whole machine now, the caller's included: the
// fourth field of /proc/loadavg ("running/total"); nothing when the text
// does not hold it.
std::optional<unsigned> runnable_threads(std::string_view loadavg);

// Of `cores` usable cores, those that the other runnable threads leave free
// now, at least 1: the machine's runnable threads beside the calling one,
// spread over all its online cores, so that those of our mask get their
// share.  All of them when the load cannot be read (not Linux).
unsigned free_cores(unsigned cores);

// The thread count of the batches, adapted from their times.  A window of
// batches measures their throughput: the evaluations they made per second,
// that is the threads' worth of work they got, over one evaluation's time.
// On an idle machine it grows with the count; on a busy one it peaks where
// adding a thread costs more in batches held by threads without a core than
// it adds, and the peak moves as the other work comes and goes.  So the
// count climbs the throughput: it stays a few windows at the best count
// known, then tries one thread more or fewer (the two sides in turn), goes on
// the same way while that gains, and comes back at once when it loses.
class ThreadGovernor {
 public:
  // Batches per window: enough that a thread descheduled for a time slice
  // of the other work (milliseconds) shows in the window's sum, and few
  // enough that a run of a few thousand batches tries its counts many times.
  static constexpr int kWindow = 32;
  // Windows at the best count before the next try: a try that loses costs
  // one window of a neighbouring count in kStay + 1.
  static constexpr int kStay = 4;

  // From `start` threads, brought into 2 .. `most` (`most` itself when it
  // is below 2).
  ThreadGovernor(unsigned most, unsigned start);

  unsigned threads() const { return threads_; }

  // One batch run on threads(): its wall time and the evaluations it made
  // (0 for a batch that evaluated nothing).  At the end of a window
  // threads() may change.
  void batch(double seconds, std::uint64_t evaluations);

 private:
  unsigned least_, most_;
  unsigned threads_;
  int step_ = 1;          // the side of the next try
  bool trying_ = false;   // the window runs at a count tried
  int stay_ = 1;          // windows left at the best count before the next try
  double best_rate_ = 0;  // the throughput at the best count, its last window
  double wall_ = 0;       // the window's sums
  std::uint64_t evaluations_ = 0;
  int batches_ = 0;
};

}  // namespace cutbox
