// The estimate of the time left as a text: rounded to what it can back.
#include "driver/time_left_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace cutbox {
namespace {

// Checks the wording of an estimate given in seconds, with most values set just below or on a
// limit where the text changes; NaN and zero give no text.
TEST(TimeLeftText, RoundedToWhatAnEstimateCanBack) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Steps widen with the time: tens of seconds, then minutes, then five minutes from ten on. So
  // 569 s (9.48 minutes) gives 9 and 570 s gives 10, while 3450 s (57.5 minutes) rounds up to the
  // hour.
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {0, ""},
      {0.4, "A FEW SECONDS LEFT"},
      {14.9, "A FEW SECONDS LEFT"},
      {15, "ABOUT 20 SECONDS LEFT"},
      {44.9, "ABOUT 40 SECONDS LEFT"},
      {54.9, "ABOUT 50 SECONDS LEFT"},
      {55, "ABOUT 1 MINUTE LEFT"},
      {90, "ABOUT 2 MINUTES LEFT"},
      {569, "ABOUT 9 MINUTES LEFT"},
      {570, "ABOUT 10 MINUTES LEFT"},
      {1949, "ABOUT 30 MINUTES LEFT"},
      {3449, "ABOUT 55 MINUTES LEFT"},
      {3450, "ABOUT 1 HOUR LEFT"},
      {9000, "ABOUT 3 HOURS LEFT"},
      {84599, "ABOUT 23 HOURS LEFT"},
      {84600, "ABOUT 1 DAY LEFT"},
      {500000, "ABOUT 6 DAYS LEFT"},
  };
  for (const Case& c : cases) EXPECT_EQ(time_left_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace cutbox
