/*
 * Reads the system clock once into a local-time record and formats such records as text. The
 * formatters use only the record, so texts made from one reading describe the same instant.
 */
#include "driver/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace cutbox {

ClockReading SystemClock::now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto since_second = now - std::chrono::system_clock::from_time_t(seconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  // Division truncates, so 379 ms gives 37 and the value cannot round up to 100.
  r.hundredths = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count() / 10);
  r.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  return r;
}

std::string time_text(const ClockReading& r) {
  // The carry runs upward before each remainder is taken: 09:59:59.50 makes second 60, then minute
  // 60, then hour 10, giving "10:00:00".
  int second = r.second + (r.hundredths >= 50 ? 1 : 0);
  int minute = r.minute + second / 60;
  second %= 60;
  const int hour = r.hour + minute / 60;
  minute %= 60;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return text;
}

std::string date_text(const ClockReading& r) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", r.month, r.day, r.year);
  return text;
}

std::string iso_8601_text(const ClockReading& r) {
  // The sign is printed separately, so -210 becomes 210 and prints "-03:30"; dividing the negative
  // value would put a minus in both fields.
  const int offset = r.utc_offset_minutes < 0 ? -r.utc_offset_minutes : r.utc_offset_minutes;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%02d%c%02d:%02d", r.year, r.month, r.day, r.hour,
                r.minute, r.second, r.hundredths, r.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

}  // namespace cutbox
