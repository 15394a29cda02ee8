// Time and date texts of the report.
#include "driver/clock.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace cutbox
