// The times of a running program as texts: the estimate of the time left,
// rounded to what an estimate can back (the exact mode's row 1, the progress
// line on standard error, the row below a drawn screen), and the time taken.
#pragma once

#include <string>

namespace cutbox {

// "A FEW SECONDS LEFT" under 15 s, then "ABOUT n SECONDS LEFT" to the nearest
// 10 s, "ABOUT n MINUTES LEFT" to the nearest minute under 9.5 minutes and to
// the nearest 5 under 57.5, then to the nearest hour under 23.5 hours, then in
// days ("MINUTE", "HOUR", "DAY" for one).  Empty for NaN and for 0 (done).
std::string time_left_text(double seconds);

// Whole seconds as m:ss, or h:mm:ss from an hour on ("0:42", "1:02:03").
std::string elapsed_text(long long seconds);

}  // namespace cutbox
