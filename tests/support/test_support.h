// Shared fixtures of the tests: a fixed clock, a scratch directory and files.
#pragma once

#include <string>

#include <initializer_list>
#include <optional>

#include "driver/clock.h"
#include "driver/messages.h"
#include "service/vectors.h"

namespace cutbox::testing {

// A clock that always reads the same time.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(ClockReading r) : reading_(r) {}
  ClockReading now() override { return reading_; }
 private:
  ClockReading reading_;
};

// A fresh directory under the build tree, removed when the fixture ends.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// 1-based vectors from their first elements: singles({1, 2, 3}).
SingleVector singles(std::initializer_list<single> values);
DoubleVector doubles(std::initializer_list<double> values);

// The reason of the fatal stop that body ends with, if it ends with one.
template <class Body>
std::optional<StopReason> stop_of(Body body) {
  try {
    body();
  } catch (const FatalStop& stop) {
    return stop.reason;
  }
  return std::nullopt;
}

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The worked example problem, lines ended by CR LF.
std::string worked_example_problem();

}  // namespace cutbox::testing
