// The caller's stop flag and the time limit as the driver's stop request, for
// the library's runs: a watcher thread passes the flag on (every 10 ms) and
// ends the search at the limit; the run itself may ask for the stop too (its
// evaluation limit).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "driver/run_method.h"

namespace cutbox {

class WatchedStop final : public SearchStop {
 public:
  // time_limit: seconds of search, 0 for none.
  WatchedStop(const std::atomic<bool>* flag, double time_limit) : flag_(flag), time_limit_(time_limit) {}
  ~WatchedStop() override { disarm(); }
  WatchedStop(const WatchedStop&) = delete;
  WatchedStop& operator=(const WatchedStop&) = delete;

  void arm(bool with_time_limit) override;
  void disarm() override;
  const std::atomic<bool>& requested() const override { return requested_; }
  bool time_limit_reached() const override { return time_limit_reached_; }
  // From the run's own thread, while armed: the search ends at its next safe point.
  void request() { requested_ = true; }

 private:
  const std::atomic<bool>* flag_;
  double time_limit_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> time_limit_reached_{false};
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false;
};

}  // namespace cutbox
