/*
 * Both functions turn seconds into display text: the estimate passes ascending thresholds, where
 * the first match picks unit and rounding step, and the elapsed time is split by integer division.
 */
#include "driver/time_left_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cutbox {

std::string time_left_text(double seconds) {
  // Written negated so that NaN, which fails every comparison, also leaves here.
  if (!(seconds > 0)) return {};
  // Each step is a good part of the time it names: the estimate cannot back
  // a finer one.
  const auto about = [](double count, const char* one, const char* many) {
    const long long n = std::max(1LL, std::llround(count));
    return "ABOUT " + std::to_string(n) + (n == 1 ? one : many) + " LEFT";
  };
  const double minutes = seconds / 60, hours = minutes / 60;
  if (seconds < 15) return "A FEW SECONDS LEFT";
  // The cut at 55 keeps "60 SECONDS" out: 54 / 10 rounds to 5, giving 50, while 15 gives 20.
  if (seconds < 55) return about(std::round(seconds / 10) * 10, " SECOND", " SECONDS");
  if (minutes < 9.5) return about(minutes, " MINUTE", " MINUTES");
  if (minutes < 57.5) return about(std::round(minutes / 5) * 5, " MINUTE", " MINUTES");
  if (hours < 23.5) return about(hours, " HOUR", " HOURS");
  return about(hours / 24, " DAY", " DAYS");
}

std::string elapsed_text(long long seconds) {
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

}  // namespace cutbox
