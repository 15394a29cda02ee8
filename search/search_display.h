// What the search shows while it runs: the fields of the progress screen and
// its warnings.  The search declares it; the driver draws it on the screen.
#pragma once

#include <cstdint>

#include "base/message_sink.h"
#include "base/numerics.h"

namespace cutbox {

class SearchDisplay : public MessageSink {
 public:
  // The recursion level as a bar (row 3), after each change of LEVEL.
  virtual void level_bar(std::int16_t LEVEL) = 0;
  // The count of support failures (row 1), after each new failure.
  virtual void support_failures(single SUPPORT_FAILURES) = 0;
  // The explored share in per cent and the criterion (row 1), before a descent.
  virtual void explored(single EXPLORED_PERCENT, single CRITERION) = 0;
};

}  // namespace cutbox
