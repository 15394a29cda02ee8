/*
 * Uses the search's own display calls as its timer: the three progress calls are forwarded first
 * and then look at the clock, while messages and lines are only forwarded. A search that reports
 * no progress therefore gets neither hint nor estimate.
 */
#include "driver/exact_hint.h"

#include <limits>
#include <utility>

#include "driver/time_left_text.h"
#include "search/vertex_enumeration.h"

namespace cutbox {

double exact_seconds_bound(int M, std::uint64_t evaluations, double elapsed) {
  if (evaluations == 0) return elapsed;  // nothing measured: no shorter than the search so far
  // For M = 20 there are 20 * 2^19 = 10485760 candidates; at 1000000 evaluations in 10 seconds
  // that gives about 105 seconds.
  return static_cast<double>(candidate_count(M)) * (elapsed / static_cast<double>(evaluations));
}

std::string duration_text(double seconds) {
  if (seconds <= 1) return "A SECOND";
  std::string text = time_left_text(seconds);
  constexpr std::string_view kLeft = " LEFT";
  // Relies on the text ending in " LEFT"; another ending would lose its last five characters.
  text.erase(text.size() - kLeft.size());
  return text;
}

HintingDisplay::HintingDisplay(SearchDisplay& inner, const RunState& run, std::function<double()> elapsed,
                               std::function<void(double searched, double exact)> hint,
                               std::function<void(double exact)> estimate)
    : inner_(inner),
      run_(run),
      elapsed_(std::move(elapsed)),
      hint_(std::move(hint)),
      estimate_(std::move(estimate)),
      start_(elapsed_()) {}

void HintingDisplay::level_bar(std::int16_t LEVEL) {
  inner_.level_bar(LEVEL);
  look();
}

void HintingDisplay::support_failures(single SUPPORT_FAILURES) {
  inner_.support_failures(SUPPORT_FAILURES);
  look();
}

void HintingDisplay::explored(single EXPLORED_PERCENT, single CRITERION) {
  inner_.explored(EXPLORED_PERCENT, CRITERION);
  look();
}

void HintingDisplay::look() {
  if (looked_ && !estimate_) return;
  const double elapsed = elapsed_() - start_;
  if (!looked_ && elapsed < kHintAfterSeconds) return;
  if (looked_ && elapsed - last_look_ < kEstimateSeconds) return;
  const double seconds = exact_seconds_bound(run_.M, run_.objective_link.evaluations, elapsed);
  const bool within_reach = seconds <= kExactReachSeconds;
  if (!looked_ && within_reach) hint_(elapsed, seconds);
  // Set even when the bound is out of reach, so the hint is decided at the first look alone: 700
  // seconds then and 500 later gives no hint, only a changed estimate.
  looked_ = true;
  last_look_ = elapsed;
  if (estimate_) estimate_(within_reach ? seconds : std::numeric_limits<double>::quiet_NaN());
}

}  // namespace cutbox
