/*
 * Writes the echo of the problem and the result block as lines of separated items. The values are
 * read from RunState and nothing is kept between calls, so the lines come out in the order of the
 * caller's calls. A separator after the last item of a print leaves the line open for the next
 * output; echo_balance ends that way, and echo_tolerances must follow it to close the line.
 */
#include "driver/report.h"

namespace cutbox {
namespace {

constexpr Sep kZone = Sep::kZone;
constexpr Sep kJoin = Sep::kJoin;

}  // namespace

void echo_count(const RunState& run, ReportOutput out) {
  for (OutputDestination* d : out.both()) print(*d, {Item::text("M =", kZone), Item::integer(run.N)});
  for (OutputDestination* d : out.both()) {
    print_line(*d, "");
    print_line(*d, "No.i            XMINi         XMAXi");
  }
}

void echo_bounds_record(const RunState& run, ReportOutput out, int I) {
  for (OutputDestination* d : out.both())
    print(*d, {Item::integer(run.J, kZone), Item::number(run.XMIN(I), kZone), Item::number(run.XMAX(I))});
}

void echo_coefficient_heading(ReportOutput out) {
  for (OutputDestination* d : out.both()) {
    print_line(*d, "");
    print_line(*d, "No.i            Ki");
  }
}

void echo_coefficient_record(const RunState& run, ReportOutput out, int I) {
  for (OutputDestination* d : out.both()) print(*d, {Item::integer(run.J, kZone), Item::number(run.K(I))});
}

void echo_balance(const RunState& run, ReportOutput out) {
  for (OutputDestination* d : out.both()) {
    print_line(*d, "");
    // The zone after A is written before the line is closed.
    print(*d, {Item::text("A =", kZone), Item::number(run.A, kZone)});
  }
}

void echo_tolerances(const RunState& run, ReportOutput out) {
  for (OutputDestination* d : out.both()) {
    // Ends the line echo_balance left open after A; without this the empty line below would only
    // close that one and not show.
    d->line_end();
    print_line(*d, "");
    // The closing zone keeps the line open, so DELTA_FUNC lands beside DELTA1 and DELTA2 starts a
    // line of its own.
    print(*d, {Item::text("DELTA1 =", kJoin), Item::number(run.DELTA1, kZone)});
  }
  for (OutputDestination* d : out.both()) print(*d, {Item::text("DELTA_FUNC =", kJoin), Item::number(run.DELTA_FUNC)});
  for (OutputDestination* d : out.both()) print(*d, {Item::text("DELTA2 =", kJoin), Item::number(run.DELTA2)});
}

void write_result(const RunState& run, ReportOutput out) {
  write_point(run, out);
  write_statistics(run, out);
}

void write_point(const RunState& run, ReportOutput out) {
  out.screen.clear();
  print_line(out.screen, "");
  print_line(out.file, "");

  // The screen's heading of the point is three characters wider than the file's.
  print_line(out.screen, "THE RESULT OF OPTIMIZATION:");
  print_line(out.screen, "VECTOR-ARGUMENT:");
  print_line(out.screen, "No.i           Xi opt");
  // The cast keeps the number only while N is at most 32767.
  for (int I = 1; I <= run.N; ++I)
    print(out.screen, {Item::integer(static_cast<std::int16_t>(I), kZone), Item::number(run.XOPT(I))});
  // Written apart from the screen's block because the file has one more empty line, under the
  // title.
  print_line(out.file, "THE RESULT OF OPTIMIZATION:");
  print_line(out.file, "");
  print_line(out.file, "VECTOR-ARGUMENT:");
  print_line(out.file, "No.i        Xi opt");
  for (int I = 1; I <= run.N; ++I)
    print(out.file, {Item::integer(static_cast<std::int16_t>(I), kZone), Item::number(run.XOPT(I))});

  for (OutputDestination* d : out.both()) {
    print_line(*d, "");
    print(*d, {Item::text("FUNC.VALUE =", kZone), Item::number(run.FUNC_VALUE)});
  }
}

void write_statistics(const RunState& run, ReportOutput out) {
  for (OutputDestination* d : out.both()) {
    print_line(*d, "");
    print(*d, {Item::text("SUM OF RECURSIONS = ", kJoin), Item::number(run.RECURSIONS, kZone),
               Item::text("DEPTH OF RECURSION = ", kJoin), Item::number(run.DEPTH)});
    print(*d, {Item::text("SUM OF SUPPORT CONSTR. FAILURES = ", kJoin), Item::number(run.SUPPORT_FAILURES)});
  }
}

void write_times(const RunState& run, ReportOutput out) {
  for (OutputDestination* d : out.both()) {
    print_line(*d, "");
    print(*d, {Item::text("PROGRAM STARTED AT ", kJoin), Item::text(run.STARTED_TEXT, kJoin), Item::text(",")});
    print(*d, {Item::text("    ...FINISHED AT ", kJoin), Item::text(run.FINISHED_TEXT, kJoin), Item::text(".")});
  }
}

// One reading supplies both parts, so a call at midnight cannot join the old day's time to the new
// day's date.
std::string time_and_date(Clock& clock) { return time_and_date(clock.now()); }

std::string time_and_date(const ClockReading& r) { return time_text(r) + "  " + date_text(r); }

}  // namespace cutbox
