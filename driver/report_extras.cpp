/*
 * Writes the report lines for counts, proven bounds, checks, accuracy and early stops, and keeps
 * row 1 of the progress screen current. The write functions take finished figures, and their flags
 * or verdicts decide which lines appear, often none. The two update functions touch the screen
 * alone: they overwrite row 1 in place, pass the figures to the view if one is attached, and then
 * call idle().
 */
#include "driver/report_extras.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

constexpr Sep kZone = Sep::kZone;
constexpr Sep kJoin = Sep::kJoin;

// A count as the report's single; counts up to 2^24 are exact.
single count_single(std::uint64_t count) { return to_single(static_cast<ext>(count)); }

}  // namespace

void write_vertex_statistics(std::uint64_t vertices, std::uint64_t candidates, int M, ReportOutput out) {
  // Past 64 bits the count is written as what it is, blank before and after
  // as a number is.
  const std::string power = " " + std::to_string(M) + " * 2^" + std::to_string(M - 1) + " ";
  // M variables have M * 2^(M-1) candidates: 3 give 3 * 4 = 12, written as a number. For M = 70
  // the text " 70 * 2^69 " stands instead, and the count passed in is not used.
  const Item of = M <= kMostCountedVariables ? Item::number(count_single(candidates)) : Item::text(power);
  for (OutputDestination* d : out.both()) {
    print_line(*d, "");
    print(*d, {Item::text(kVerticesEvaluated, kJoin), Item::number(count_single(vertices), kZone),
               Item::text(kOfCandidates, kJoin), of});
  }
}

void write_resumption(std::uint64_t candidates_before, ReportOutput out) {
  for (OutputDestination* d : out.both())
    print(*d, {Item::text(kResumedFrom, kJoin), Item::number(count_single(candidates_before))});
}

void write_bounded_search(const BoundedSearchFigures& figures, ReportOutput out) {
  if (!figures.ran) return;
  for (OutputDestination* d : out.both()) {
    print(*d, {Item::text(kBoundedNodes, kJoin), Item::number(count_single(figures.nodes))});
    print(*d, {Item::text(kProvenBound, kZone), Item::number(figures.bound, kZone), Item::text(kMargin, kZone),
               Item::number(figures.margin)});
    print(*d, {Item::text(kGap, kZone), Item::number(figures.gap)});
  }
}

void update_bounded_gap(Screen& screen, single value, single gap, std::uint64_t nodes) {
  // The blanks after the gap reach past the end of the longest number, over
  // a longer gap shown before.
  screen.locate(1, 1);
  // The closing join leaves the line open, so no line end follows the blanks.
  print(screen, {Item::text(kProvenGap, kJoin), Item::number(gap, kJoin), Item::text("               ", kJoin)});
  // The value and the node count reach only the view; the row shows just the gap.
  if (ScreenView* view = screen.view()) view->on_bounded(value, gap, nodes);
  screen.idle();
}

void write_no_vertex(ReportOutput out) {
  for (OutputDestination* d : out.both()) print_line(*d, kNoVertexValued);
}

void write_interruption(StopCause cause, bool enumeration, ReportOutput out) {
  if (cause == StopCause::kNone) return;
  // A limit reads the same in both modes; only the remaining causes, such as a signal, tell the
  // enumeration from the search.
  const std::string_view text = cause == StopCause::kTimeLimit    ? kTimeLimitReached
                                : cause == StopCause::kDepthLimit ? kDeepestLevelReached
                                : enumeration                     ? kEnumerationInterrupted
                                                                  : kSearchInterrupted;
  // Beside the screen's report, which stays as a search run to its end leaves it.
  out.screen.note(text);
  print_line(out.file, text);
}

void write_check(const VertexCheck& check, ReportOutput out) {
  for (OutputDestination* d : out.both()) {
    // Here continue moves on to the next destination, so these verdicts give one line and no
    // value, while break only leaves the switch and goes on to the value below. kNotRun returns
    // before anything is written.
    switch (check.verdict) {
      case CheckVerdict::kNotRun: return;
      case CheckVerdict::kSkipped: print_line(*d, kCheckSkipped); continue;
      case CheckVerdict::kInterrupted: print_line(*d, kCheckInterrupted); continue;
      case CheckVerdict::kNoVertex: print_line(*d, kCheckNoVertex); continue;
      default: break;
    }
    print(*d, {Item::text(kCheckBestVertexValue, kZone), Item::number(check.best_vertex_value)});
    switch (check.verdict) {
      case CheckVerdict::kAnswerIsBestVertex: print_line(*d, kAnswerIsBestVertex); break;
      case CheckVerdict::kAnswerAsGood: print_line(*d, kAnswerAsGood); break;
      case CheckVerdict::kVertexBetter:
        print(*d, {Item::text(kVertexBetterBy, kZone), Item::number(check.DIFFERENCE)});
        print_line(*d, kBestVertexArgument);
        for (std::int16_t i = 1; i <= check.M; ++i)
          print(*d, {Item::integer(i, kZone), Item::number(check.best_vertex(i))});
        break;
      case CheckVerdict::kAnswerBetter:
        print(*d, {Item::text(kAnswerBetterBy, kZone), Item::number(check.DIFFERENCE)});
        break;
      default: break;
    }
  }
}

void write_convexity(const ConvexityCheck& check, ReportOutput out) {
  // Tested before `ran`, so an abandoned check gets its line even when it has no findings to show.
  if (check.abandoned)
    for (OutputDestination* d : out.both()) print_line(*d, kConvexityAbandoned);
  if (!check.ran) return;
  for (OutputDestination* d : out.both()) {
    if (!check.convex()) print_line(*d, kNotConvex);
    if (check.sample_better) print(*d, {Item::text(kSampleBetter, kZone), Item::number(check.best_sample_value)});
  }
}

void write_accuracy(const AnswerAccuracy& accuracy, ReportOutput out) {
  // The two tests are independent: an answer may get neither line, one or both.
  for (OutputDestination* d : out.both()) {
    if (accuracy.off_balance) print(*d, {Item::text(kOffBalanceBy, kZone), Item::number(accuracy.balance_residual)});
    if (accuracy.out_of_bounds())
      print(*d, {Item::text(kOutsideBound, kZone), Item::integer(accuracy.bound_variable, kZone),
                 Item::text(kOutsideBy, kZone), Item::number(accuracy.bound_excess)});
  }
}

void update_vertex_share(Screen& screen, std::uint64_t done, std::uint64_t total, double seconds_left) {
  const single percent = candidate_share(done, total);
  screen.locate(1, 1);
  print(screen, {Item::text("CANDIDATES DONE ", kJoin)});
  // The form changes at a tenth of a percent: 1 candidate of 2000 is 0.05 and takes the template,
  // 1 of 4 is 25 and is a plain number.
  if (percent < 0.1f)
    print(screen, {Item::templated(percent, kJoin)});
  else
    print(screen, {Item::number(percent, kJoin)});
  // The blanks cover the tail of a longer share shown before. This item also ends the line, so the
  // time left needs its own locate.
  print(screen, {Item::text("%          ")});
  if (!std::isnan(seconds_left)) {
    // Where the search shows its criterion, which the exact mode has not.
    std::string field = time_left_text(seconds_left);
    // Exactly 25 characters from column 30 end at column 54, so a shorter text wipes a longer one
    // and an overlong one is cut.
    field.resize(kTimeLeftWidth, ' ');
    screen.locate(1, kTimeLeftColumn);
    print(screen, {Item::text(field, kJoin)});
  }
  if (ScreenView* view = screen.view()) view->on_vertices(done, total, seconds_left);
  screen.idle();
}

}  // namespace cutbox
