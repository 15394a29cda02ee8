/*
 * Projects the end of the work from the share done and keeps that end, smoothed, between updates,
 * so the time left falls with the clock.
 */
#include "search/time_left.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace cutbox {

TimeLeft::Elapsed TimeLeft::steady_clock() {
  return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

TimeLeft::TimeLeft(Elapsed elapsed) : elapsed_(std::move(elapsed)), start_(elapsed_()) {}

double TimeLeft::update(double done) {
  constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
  const double t = elapsed_() - start_;
  if (done >= 1) return known_ ? 0 : kUnknown;
  // Written as a negated >=, the test also holds back a NaN share.
  if (!known_ && (t < kMinSeconds || !(done >= kMinShare))) return kUnknown;
  const double end = t / done;
  if (!known_) {
    end_ = end;
    known_ = true;
  } else if (t > last_) {
    // The weight depends on the time passed, not on the number of reports: 0.04 s moves the end
    // about 4% of the way, 1 s about 63%.
    end_ += (end - end_) * -std::expm1(-(t - last_) / kSmoothingSeconds);
  }
  last_ = t;
  return std::max(0.0, end_ - t);
}

double TimeLeft::update(std::uint64_t done, std::uint64_t total) {
  return update(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
}

}  // namespace cutbox
