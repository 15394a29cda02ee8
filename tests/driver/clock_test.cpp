// Time and date texts of the report.
#include "driver/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

namespace cutbox {
namespace {

TEST(TimeText, HundredthsOfFiftyOrMoreRoundTheSecondsUpWithCarry) {
  struct Case {
    int hour, minute, second, hundredths;
    const char* text;
  };
  const Case cases[] = {
      {9, 15, 2, 0, "09:15:02"},    {9, 15, 2, 49, "09:15:02"},  {9, 15, 2, 50, "09:15:03"},
      {9, 15, 59, 50, "09:16:00"},  {9, 59, 59, 99, "10:00:00"}, {23, 59, 59, 49, "23:59:59"},
      {23, 59, 59, 50, "24:00:00"}, {0, 0, 0, 0, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClockReading r;
    r.hour = c.hour;
    r.minute = c.minute;
    r.second = c.second;
    r.hundredths = c.hundredths;
    EXPECT_EQ(time_text(r), c.text);
  }
}

TEST(DateText, IsMonthDayYearWithLeadingZeros) {
  ClockReading r;
  r.year = 1994;
  r.month = 3;
  r.day = 21;
  EXPECT_EQ(date_text(r), "03-21-1994");
  r.year = 2031;
  r.month = 12;
  r.day = 1;
  EXPECT_EQ(date_text(r), "12-01-2031");
}

// The reading itself, not rounded like the report's text, with the offset
// from UTC signed and in hours and minutes.
TEST(Iso8601Text, IsTheReadingToTheHundredthWithTheUtcOffset) {
  struct Case {
    int hour, minute, second, hundredths, offset;
    const char* text;
  };
  const Case cases[] = {
      {9, 15, 2, 0, 0, "1994-03-21T09:15:02.00+00:00"},
      {23, 59, 59, 99, 60, "1994-03-21T23:59:59.99+01:00"},
      {0, 0, 0, 5, -330, "1994-03-21T00:00:00.05-05:30"},
      {12, 30, 7, 50, 345, "1994-03-21T12:30:07.50+05:45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClockReading r;
    r.year = 1994;
    r.month = 3;
    r.day = 21;
    r.hour = c.hour;
    r.minute = c.minute;
    r.second = c.second;
    r.hundredths = c.hundredths;
    r.utc_offset_minutes = c.offset;
    EXPECT_EQ(iso_8601_text(r), c.text);
  }
}

// The offset of the zone in TZ, with its sign as ISO 8601 has it (east of
// Greenwich is +); POSIX writes the zone's offset the other way round.
TEST(SystemClock, OffsetIsThatOfTheLocalTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  for (const auto& [zone, minutes] : {std::pair{"IST-5:30", 330}, std::pair{"EST5", -300}, std::pair{"UTC0", 0}}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(SystemClock().now().utc_offset_minutes, minutes);
  }
  if (saved != nullptr) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace cutbox
