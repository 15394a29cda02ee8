// The estimate of the time left as a text, rounded to what an estimate can
// back: the exact mode's row 1 and the progress line on standard error.
#pragma once

#include <string>

namespace cutbox {

// "A FEW SECONDS LEFT" under 15 s, then "ABOUT n SECONDS LEFT" to the nearest
// 10 s, "ABOUT n MINUTES LEFT" to the nearest minute under 9.5 minutes and to
// the nearest 5 under 57.5, then to the nearest hour under 23.5 hours, then in
// days ("MINUTE", "HOUR", "DAY" for one).  Empty for NaN and for 0 (done).
std::string time_left_text(double seconds);

}  // namespace cutbox
