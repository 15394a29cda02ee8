#include "search/thread_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace cutbox {

unsigned usable_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::optional<unsigned> runnable_threads(std::string_view loadavg) {
  // "0.23 3.71 6.99 2/249 10708": three averages, then running/total.
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    at = loadavg.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
  }
  unsigned running = 0;
  std::size_t digits = 0;
  for (; at < loadavg.size() && loadavg[at] >= '0' && loadavg[at] <= '9' && digits < 9; ++at, ++digits)
    running = running * 10 + static_cast<unsigned>(loadavg[at] - '0');
  if (digits == 0 || at >= loadavg.size() || loadavg[at] != '/') return std::nullopt;
  return running;
}

unsigned free_cores(unsigned cores) {
  char text[128] = {};
  std::size_t length = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    length = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
  }
  const std::optional<unsigned> running = runnable_threads(std::string_view(text, length));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (!running || *running == 0 || online < 1) return cores;
  const double others = static_cast<double>(*running - 1) * cores / static_cast<double>(online);
  const double left = static_cast<double>(cores) - std::round(others);
  return left < 1 ? 1 : static_cast<unsigned>(left);
}

ThreadGovernor::ThreadGovernor(unsigned most, unsigned start)
    : least_(std::min(2u, most)), most_(most), threads_(std::clamp(start, least_, most_)) {}

void ThreadGovernor::batch(double seconds, std::uint64_t evaluations) {
  if (evaluations == 0) return;
  wall_ += seconds;
  evaluations_ += evaluations;
  if (++batches_ < kWindow) return;
  // A window below the clock's resolution went as fast as can be told.
  const double rate = wall_ > 0 ? static_cast<double>(evaluations_) / wall_ : std::numeric_limits<double>::infinity();
  wall_ = 0;
  evaluations_ = 0;
  batches_ = 0;
  const auto next = [&](int step) {
    const long n = static_cast<long>(threads_) + step;
    return n >= static_cast<long>(least_) && n <= static_cast<long>(most_);
  };
  if (trying_) {
    if (rate > best_rate_ && next(step_)) {
      // A gain: the count tried is the best now, and one more step that way.
      best_rate_ = rate;
      threads_ = static_cast<unsigned>(static_cast<long>(threads_) + step_);
      return;
    }
    trying_ = false;
    stay_ = kStay;
    if (rate > best_rate_) {
      best_rate_ = rate;  // a gain at the end of the range: stay there
    } else {
      threads_ = static_cast<unsigned>(static_cast<long>(threads_) - step_);  // a loss: back
    }
    step_ = -step_;
    return;
  }
  // At the best count: its throughput now is the one a try must beat.
  best_rate_ = rate;
  if (--stay_ > 0) return;
  if (!next(step_)) step_ = -step_;
  if (!next(step_)) {
    stay_ = kStay;  // a single count
    return;
  }
  threads_ = static_cast<unsigned>(static_cast<long>(threads_) + step_);
  trying_ = true;
}

}  // namespace cutbox
