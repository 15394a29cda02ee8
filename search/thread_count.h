// How many threads the batches of the search run on when the count is left
// to the run: what the machine can give at the start, then what the batches
// show.  A batch of the support steps or of the evaluations ahead of need
// ends with its slowest thread, so on a machine that other work keeps busy
// one thread that loses its core holds the whole batch; fewer threads that
// keep their cores then go faster than many that take turns.
#pragma once

#include <cstdint>
#include <functional>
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
// now, at least 1: the machine's runnable threads less `own` of this
// process (the calling thread and the workers that spin beside it), spread
// over all its online cores, so that those of our mask get their share.
// All of them when the load cannot be read (not Linux).
unsigned free_cores(unsigned cores, unsigned own = 1);

// What a ThreadGovernor asks before it adds a thread: the cores free for
// the process's `own` threads, as free_cores.
using FreeCores = std::function<unsigned(unsigned own)>;

// The thread count of the batches, adapted from their times.  Each batch is
// compared with its ideal: its critical path (the evaluations of its
// busiest thread) times one evaluation's time, the cheapest seen.  Over a
// window of batches, the threads that really had a core are the count times
// ideal over wall time; when the batches took much longer than their ideal
// the count falls to those (and a little more, since some of the stretch is
// the hand-over), and while they keep close to it the count grows by one,
// so that a machine that frees its cores gets them back.  It grows only
// while the machine shows a core for the new thread, or at most one thread
// past the free cores: a window that keeps close to its ideal by luck on a
// crowded machine would otherwise try a count that stalls.
class ThreadGovernor {
 public:
  // Batches per decision: enough that a thread descheduled for a time slice
  // of the other work (milliseconds) shows in the window's sum, and few
  // enough that a run of a few thousand batches adapts within a tenth of it.
  // A window that has already taken kShrink times its whole ideal is
  // decided at once: a count that stalls costs little more than one stall.
  static constexpr int kWindow = 32;
  // Above this ratio of wall time to ideal the window was held up by threads
  // without a core; below kGrow its threads kept their cores.  On an idle
  // machine the hand-over keeps a window between 1.0 and 1.2.
  static constexpr double kShrink = 1.5;
  static constexpr double kGrow = 1.25;

  // From `start` threads (at least 2, at most `most`); `seconds_per_evaluation`
  // is one evaluation's time measured on one thread (0: not yet known, the
  // batches tell); `free` tells the cores the machine leaves.
  ThreadGovernor(unsigned most, unsigned start, double seconds_per_evaluation, FreeCores free);

  unsigned threads() const { return threads_; }

  // One batch run on threads(): its wall time and its critical path in
  // evaluations (0 for a batch that evaluated nothing).  At the end of a
  // window threads() may change.
  void batch(double seconds, std::uint64_t critical);

 private:
  unsigned most_;
  unsigned threads_;
  double per_evaluation_;  // the cheapest evaluation seen, 0 before the first
  FreeCores free_;
  double wall_ = 0;  // the window's sums
  std::uint64_t critical_ = 0;
  int batches_ = 0;
};

}  // namespace cutbox
