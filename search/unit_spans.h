// Sets of units of work as spans of their numbers: which units of the vertex
// enumeration are done, kept small however many units there are, since the
// threads take the units in increasing order and the spans done grow
// together.
#pragma once

#include <cstdint>
#include <vector>

namespace cutbox {

// The units begin .. end - 1.
struct UnitSpan {
  std::uint64_t begin = 0, end = 0;
  bool operator==(const UnitSpan&) const = default;
};

// Spans ascending and apart (a gap between any two), none empty.
class UnitSpans {
 public:
  UnitSpans() = default;
  // From spans already ascending and apart (a checkpoint's).
  explicit UnitSpans(std::vector<UnitSpan> spans) : spans_(std::move(spans)) {}

  // Adds the units begin .. end - 1, joining the spans they touch.
  void add(std::uint64_t begin, std::uint64_t end);
  // The units of `other` too.
  void add(const UnitSpans& other);

  const std::vector<UnitSpan>& spans() const { return spans_; }
  std::uint64_t count() const;  // units in all

  // True when the spans are ascending, apart, none empty and all below `units`.
  static bool well_formed(const std::vector<UnitSpan>& spans, std::uint64_t units);

 private:
  std::vector<UnitSpan> spans_;
};

// The units 0 .. units - 1 not in a set, numbered 0, 1, 2, ... in increasing
// order: the work left to a run that resumes.
class UnitsLeft {
 public:
  UnitsLeft(const UnitSpans& done, std::uint64_t units);
  std::uint64_t count() const { return count_; }
  // The unit of number `k` (k < count()).
  std::uint64_t unit(std::uint64_t k) const;

 private:
  std::vector<UnitSpan> gaps_;
  std::vector<std::uint64_t> before_;  // units left in the gaps before each
  std::uint64_t count_ = 0;
};

}  // namespace cutbox
