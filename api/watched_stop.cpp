/*
 * A watcher thread, alive between arm and disarm, turns the caller's flag or an expired time limit
 * into one stop request.
 */
#include "api/watched_stop.h"

#include <chrono>

namespace cutbox {

void WatchedStop::arm(bool with_time_limit) {
  disarm();
  // A flag already raised counts at once, not after the watcher's first 10 ms wait.
  requested_ = flag_ != nullptr && flag_->load();
  ended_ = false;
  const auto start = std::chrono::steady_clock::now();
  const bool timed = with_time_limit && time_limit_ > 0;
  watcher_ = std::thread([this, start, timed] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return ended_; })) {
      if (flag_ != nullptr && flag_->load()) requested_ = true;
      if (timed && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= time_limit_) {
        time_limit_reached_ = true;
        requested_ = true;
      }
    }
  });
}

void WatchedStop::disarm() {
  if (!watcher_.joinable()) return;
  {
    // The lock's scope ends before the join, because the watcher must retake the mutex to see
    // ended_ and return.
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

}  // namespace cutbox
