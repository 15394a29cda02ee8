// The hint that a long search has a faster way: for a convex objective the
// exact mode's enumeration of every vertex gives the global maximum, and on
// the problems the search finds slow it takes a small part of the time.
// Said once, after the search has run for a while, when the enumeration's
// estimate is within reach.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "search/search_display.h"
#include "search/search_state.h"

namespace cutbox {

inline constexpr double kHintAfterSeconds = 10;    // a search this long is worth a word
inline constexpr double kExactReachSeconds = 600;  // an enumeration this short is worth a rerun

// The hint beside a drawn screen (row 25), before duration_text of the bound.
inline constexpr std::string_view kExactHintScreen = "FOR A CONVEX OBJECTIVE --exact ENDS WITHIN";

// The exact mode's time, bounded cheaply from what the search has measured:
// every candidate of M variables (M 2^(M-1), at least as many as the
// vertices) valued at the search's own cost per evaluation, which carries the
// search's work beside the objective and so is above the enumeration's.
double exact_seconds_bound(int M, std::uint64_t evaluations, double elapsed);

// "A SECOND" up to one second, otherwise time_left_text's rounding
// without its "LEFT": "A FEW SECONDS", "ABOUT 20 SECONDS", "ABOUT 3 MINUTES".
std::string duration_text(double seconds);

// The search's display with the hint beside it: each call goes on to
// `inner`; the first one at or after kHintAfterSeconds of `elapsed` (seconds
// since the search began) bounds the exact mode's time from the run's
// evaluations and, within kExactReachSeconds, hands it to `hint` once with
// the search's seconds so far.  From then on, at most once every
// kEstimateSeconds, the bound is measured again for `estimate` (NaN beyond
// the exact mode's reach), which a drawn screen shows below its rows.
class HintingDisplay final : public SearchDisplay {
 public:
  static constexpr double kEstimateSeconds = 1;

  HintingDisplay(SearchDisplay& inner, const RunState& run, std::function<double()> elapsed,
                 std::function<void(double searched, double exact)> hint,
                 std::function<void(double exact)> estimate = {});
  void message(std::string_view text) override { inner_.message(text); }
  void line(std::string_view text) override { inner_.line(text); }
  void level_bar(std::int16_t LEVEL) override;
  void support_failures(single SUPPORT_FAILURES) override;
  void explored(single EXPLORED_PERCENT, single CRITERION) override;

 private:
  void look();

  SearchDisplay& inner_;
  const RunState& run_;
  std::function<double()> elapsed_;
  std::function<void(double, double)> hint_;
  std::function<void(double)> estimate_;
  double start_ = 0;
  double last_look_ = 0;  // seconds after the start
  bool looked_ = false;
};

}  // namespace cutbox
