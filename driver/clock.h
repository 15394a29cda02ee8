// The clock behind the time and date texts; tests inject a fixed one.
#pragma once

#include <string>

namespace cutbox {

struct ClockReading {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int utc_offset_minutes = 0;  // local time minus UTC
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading now() = 0;
};

// The system's local time of day and date.
class SystemClock final : public Clock {
 public:
  ClockReading now() override;
};

// "HH:MM:SS": hundredths of 50 or more round the seconds up, carrying into the
// minutes and hours; the hours do not wrap (23:59:59.50 gives "24:00:00").
std::string time_text(const ClockReading& r);
// "MM-DD-YYYY".
std::string date_text(const ClockReading& r);
// ISO 8601 to the hundredth, with the UTC offset: "1994-03-21T09:15:02.37+01:00".
std::string iso_8601_text(const ClockReading& r);

}  // namespace cutbox
