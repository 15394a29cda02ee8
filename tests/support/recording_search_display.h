// The search's display for the search's own tests: everything it is shown.
#pragma once

#include "search/search_display.h"
#include "tests/support/recording_display.h"

namespace cutbox::testing {

struct ExploredShare {
  single EXPLORED_PERCENT = 0;
  single CRITERION = 0;
  bool operator==(const ExploredShare&) const = default;
};

class RecordingSearchDisplay final : public Recording<SearchDisplay> {
 public:
  void level_bar(std::int16_t LEVEL) override {
    levels.push_back(LEVEL);
    if (on_level_bar) on_level_bar(LEVEL);
  }
  void support_failures(single SUPPORT_FAILURES) override { failures.push_back(SUPPORT_FAILURES); }
  void explored(single EXPLORED_PERCENT, single CRITERION) override { shares.push_back({EXPLORED_PERCENT, CRITERION}); }

  std::vector<std::int16_t> levels;   // each level bar shown
  std::vector<single> failures;       // each count of support failures shown
  std::vector<ExploredShare> shares;  // each explored share shown
  // Called at each level bar, to look at the run's state at that moment.
  std::function<void(std::int16_t)> on_level_bar;
};

}  // namespace cutbox::testing
