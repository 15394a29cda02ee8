// Interrupts and the time limit as one request to stop the search: SIGINT or
// SIGTERM while the search runs asks it to end at its next safe point, so the
// report shows the best point found so far; a second one ends the program at
// once, after the terminal has been reset.  Outside the search the signals
// keep their default action.  SIGHUP (the terminal closed) asks for the stop
// in the same way but never ends the program: a closing terminal sends more
// than one (the shell's and the kernel's when the shell ends), and the run
// must still write its files.
#pragma once

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "driver/program_run.h"

namespace cutbox {

// For the whole run, the signals of an output that is lost are ignored, so
// that the write fails instead and the run goes on to write its files:
// SIGPIPE (standard output is a pipe whose reader is gone: the screen is gone),
// SIGXFSZ (a file-size limit: the result file's write fails with EFBIG and the
// run ends through its Disk full stop) and SIGHUP (the terminal closed; the
// search's SignalStop takes it while armed).
void ignore_lost_output_signals();

// Only one may be armed at a time: a signal handler has one flag to set.
class SignalStop final : public SearchStop {
 public:
  // reset_terminal: the screen is drawn on a terminal, which a second signal
  // puts back to plain output (attributes reset, cursor shown, below the
  // screen) before the program ends.  time_limit: seconds of search, 0 for none.
  SignalStop(bool reset_terminal, double time_limit);
  ~SignalStop() override;
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

  void arm(bool with_time_limit) override;
  void disarm() override;
  const std::atomic<bool>& requested() const override;
  bool time_limit_reached() const override { return time_limit_reached_.load(); }

 private:
  void stop_timer();

  bool reset_terminal_;
  double time_limit_;
  bool armed_ = false;
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_terminate_ {};
  struct sigaction saved_hangup_ {};

  std::thread timer_;
  std::mutex timer_mutex_;
  std::condition_variable timer_wake_;
  bool timer_cancelled_ = false;
  std::atomic<bool> time_limit_reached_{false};
};

}  // namespace cutbox
