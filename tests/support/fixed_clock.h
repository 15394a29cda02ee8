// A clock that always reads the same time, for the tests of the driver and above.
#pragma once

#include "driver/clock.h"

namespace cutbox::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(ClockReading r) : reading_(r) {}
  ClockReading now() override { return reading_; }

 private:
  ClockReading reading_;
};

}  // namespace cutbox::testing
