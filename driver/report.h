// The report: the echo of the problem as read, and the result block, each
// line to the screen and to the result file.
#pragma once

#include <array>
#include <string>

#include "driver/clock.h"
#include "driver/result_file.h"
#include "driver/screen.h"
#include "search/search_state.h"

namespace cutbox {

// Where the report goes: the screen first, then the same line to the file.
struct ReportOutput {
  Screen& screen;
  ResultFile& file;
  std::array<OutputDestination*, 2> both() const { return {&screen, &file}; }
};

void echo_count(const RunState& run, ReportOutput out);                 // "M =", the bounds heading
void echo_bounds_record(const RunState& run, ReportOutput out, int I);  // J, XMIN(I), XMAX(I)
void echo_coefficient_heading(ReportOutput out);                        // "No.i            Ki"
void echo_coefficient_record(const RunState& run, ReportOutput out, int I);
void echo_balance(const RunState& run, ReportOutput out);     // "A =" and A, left open
void echo_tolerances(const RunState& run, ReportOutput out);  // DELTA1, DELTA_FUNC, DELTA2

// The result block up to the statistics (the screen is cleared first): the
// point and its value, then the two statistics lines.
void write_result(const RunState& run, ReportOutput out);
// Its two parts: up to "FUNC.VALUE =", and the empty line with the two
// statistics lines after it.
void write_point(const RunState& run, ReportOutput out);
void write_statistics(const RunState& run, ReportOutput out);
// The two time lines, after FINISHED_TEXT has been taken.
void write_times(const RunState& run, ReportOutput out);

// The time text, two blanks and the date text.
std::string time_and_date(Clock& clock);
std::string time_and_date(const ClockReading& r);

}  // namespace cutbox
