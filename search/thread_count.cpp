#include "search/thread_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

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

unsigned free_cores(unsigned cores, unsigned own) {
  char text[128] = {};
  std::size_t length = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    length = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
  }
  const std::optional<unsigned> running = runnable_threads(std::string_view(text, length));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (!running || *running == 0 || online < 1) return cores;
  const double others = static_cast<double>(*running - std::min(*running, own)) * cores / static_cast<double>(online);
  const double left = static_cast<double>(cores) - std::round(others);
  return left < 1 ? 1 : static_cast<unsigned>(left);
}

ThreadGovernor::ThreadGovernor(unsigned most, unsigned start, double seconds_per_evaluation, FreeCores free)
    : most_(most),
      threads_(std::clamp(start, std::min(2u, most), most)),
      per_evaluation_(seconds_per_evaluation > 0 ? seconds_per_evaluation : 0),
      free_(std::move(free)) {}

void ThreadGovernor::batch(double seconds, std::uint64_t critical) {
  if (critical == 0) return;
  // No evaluation takes less than the cheapest batch's share of its path.
  const double per_evaluation = seconds / static_cast<double>(critical);
  if (per_evaluation_ == 0 || per_evaluation < per_evaluation_) per_evaluation_ = per_evaluation;
  wall_ += seconds;
  critical_ += critical;
  ++batches_;
  const double ideal = static_cast<double>(critical_) * per_evaluation_;
  if (batches_ < kWindow && wall_ <= kShrink * ideal * kWindow / batches_) return;
  const double stretch = wall_ / ideal;
  wall_ = 0;
  critical_ = 0;
  batches_ = 0;
  if (stretch > kShrink) {
    // The threads that had a core, and a quarter more for the hand-over's
    // share of the stretch; always one fewer, and never below two.
    const double had = std::round(threads_ / stretch * 1.25);
    threads_ = std::max(std::min(2u, most_), std::min(threads_ - 1, static_cast<unsigned>(had)));
  } else if (stretch < kGrow && threads_ < most_ && (!free_ || free_(threads_) >= threads_)) {
    ++threads_;
  }
}

}  // namespace cutbox
