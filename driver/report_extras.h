// The lines the command line's extras add to the report, and the share of
// the enumeration done on the progress screen.  Each line goes to the screen,
// then to the result file, after the statistics and before the time lines
// (the exact mode's counts stand in place of the statistics).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "driver/run_summary.h"
#include "driver/report.h"
#include "driver/time_left_text.h"

namespace cutbox {

// The texts, as the report shows them.
inline constexpr std::string_view kVerticesEvaluated = "VERTICES EVALUATED = ";
inline constexpr std::string_view kOfCandidates = "OF CANDIDATES = ";
inline constexpr std::string_view kResumedFrom = "RESUMED: CANDIDATES DONE BEFORE = ";
inline constexpr std::string_view kNoVertexValued = "NO VERTEX WAS VALUED BEFORE THE STOP: THERE IS NO RESULT";
inline constexpr std::string_view kSearchInterrupted = "SEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL";
inline constexpr std::string_view kEnumerationInterrupted = "ENUMERATION INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL";
inline constexpr std::string_view kTimeLimitReached = "TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL";
inline constexpr std::string_view kDeepestLevelReached = "DEEPEST LEVEL REACHED: THE RESULT MAY NOT BE OPTIMAL";
inline constexpr std::string_view kCheckBestVertexValue = "CHECK: BEST VERTEX VALUE =";
inline constexpr std::string_view kAnswerIsBestVertex = "ANSWER IS THE BEST VERTEX";
inline constexpr std::string_view kAnswerAsGood = "ANSWER IS AS GOOD AS THE BEST VERTEX";
inline constexpr std::string_view kVertexBetterBy = "BEST VERTEX IS BETTER BY";
inline constexpr std::string_view kAnswerBetterBy = "ANSWER IS BETTER THAN THE BEST VERTEX BY";
inline constexpr std::string_view kCheckNoVertex = "CHECK: NO VERTEX MEETS ITS BOUNDS";
inline constexpr std::string_view kCheckSkipped = "CHECK SKIPPED: THE SEARCH WAS INTERRUPTED";
inline constexpr std::string_view kCheckInterrupted = "CHECK INTERRUPTED: NOT EVERY VERTEX WAS EVALUATED";
inline constexpr std::string_view kNotConvex =
    "OBJECTIVE NOT CONVEX ON A SAMPLED SEGMENT: THE BEST VERTEX MAY NOT BE OPTIMAL";
inline constexpr std::string_view kSampleBetter = "SAMPLED POINT BETTER THAN THE ANSWER: FUNC.VALUE =";
inline constexpr std::string_view kBestVertexArgument = "BEST VERTEX-ARGUMENT:";
inline constexpr std::string_view kOffBalanceBy = "CRITERION POINT OFF THE BALANCE BY";
inline constexpr std::string_view kOutsideBound = "ANSWER OUTSIDE ITS BOUNDS: No.i =";
inline constexpr std::string_view kOutsideBy = "BY";
inline constexpr std::string_view kConvexityAbandoned = "CONVEXITY CHECK NOT RUN: THE RUN WAS STOPPED";
inline constexpr std::string_view kBoundedNodes = "BOUNDED SEARCH: NODES = ";
inline constexpr std::string_view kProvenBound = "PROVEN BOUND =";
inline constexpr std::string_view kMargin = "MARGIN =";
inline constexpr std::string_view kGap = "GAP =";
inline constexpr std::string_view kProvenGap = "PROVEN GAP ";

// The exact mode's line in place of the point when it was stopped before it
// valued a vertex.
void write_no_vertex(ReportOutput out);

// The exact mode's statistics in place of the search's: an empty line, then
// "VERTICES EVALUATED = " join count zone "OF CANDIDATES = " join count, the
// counts as singles (past kMostCountedVariables the candidates as the text
// "M * 2^(M-1)" with the numbers put in).
void write_vertex_statistics(std::uint64_t vertices, std::uint64_t candidates, int M, ReportOutput out);

// After the exact mode's statistics, when the run resumed from a checkpoint:
// kResumedFrom join the candidates it held done, as a single.
void write_resumption(std::uint64_t candidates_before, ReportOutput out);
// The bounded search's lines after the exact mode's counts:
// kBoundedNodes join the nodes; kProvenBound zone bound zone kMargin zone
// margin; kGap zone gap.
void write_bounded_search(const BoundedSearchFigures& figures, ReportOutput out);

// Row 1 while the bounded search runs, once it has a best value: kProvenGap
// and the bound less that value; the view is told the figures.
void update_bounded_gap(Screen& screen, single value, single gap, std::uint64_t nodes);

// The line that says the search (or the exact mode's enumeration) ended
// early, in the result file and as a note beside the screen; nothing for
// StopCause::kNone.
void write_interruption(StopCause cause, bool enumeration, ReportOutput out);

// The check's lines: the best vertex's value and the verdict, or the one line
// that says why there is none; nothing for CheckVerdict::kNotRun.  A better
// vertex is then given as the answer is: kBestVertexArgument, then I zone
// X(I) for I = 1..M.
void write_check(const VertexCheck& check, ReportOutput out);

// The convexity check's lines: kNotConvex when a sampled midpoint lies above
// its chord, then kSampleBetter zone the best sample's value when that beats
// the answer; nothing when neither holds or the check did not run, but
// kConvexityAbandoned when a stop request ended it.
void write_convexity(const ConvexityCheck& check, ReportOutput out);

// The accuracy's lines when they exceed rounding: kOffBalanceBy zone the
// residual; kOutsideBound zone the variable zone kOutsideBy zone the excess.
void write_accuracy(const AnswerAccuracy& accuracy, ReportOutput out);

// Columns 30 to 54 of row 1: the time left.
inline constexpr int kTimeLeftColumn = 30;
inline constexpr int kTimeLeftWidth = 25;

// Row 1 while the vertices are evaluated: "CANDIDATES DONE " and the share of
// the candidates done in percent, in the form of the search's explored share;
// then, unless `seconds_left` is NaN, time_left_text(seconds_left) padded to
// the time left's columns (blank at 0, when the work is done).
void update_vertex_share(Screen& screen, std::uint64_t done, std::uint64_t total,
                         double seconds_left = std::numeric_limits<double>::quiet_NaN());

}  // namespace cutbox
