/*
 * Keeps the units done as sorted, separate spans, merged on insertion, and numbers the units
 * between them so that a binary search turns a number into its unit.
 */
#include "search/unit_spans.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace cutbox {

void UnitSpans::add(std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return;
  // The first span that ends at or after `begin` (it touches or lies beyond).
  auto first = std::lower_bound(spans_.begin(), spans_.end(), begin,
                                [](const UnitSpan& s, std::uint64_t at) { return s.end < at; });
  auto last = first;
  // Equality joins spans that merely touch: adding 3..5 (end excluded) to 0..3 and 5..8 leaves the
  // single span 0..8.
  while (last != spans_.end() && last->begin <= end) {
    begin = std::min(begin, last->begin);
    end = std::max(end, last->end);
    ++last;
  }
  if (first == last) {
    spans_.insert(first, UnitSpan{begin, end});
    return;
  }
  *first = UnitSpan{begin, end};
  spans_.erase(first + 1, last);
}

void UnitSpans::add(const UnitSpans& other) {
  for (const UnitSpan& s : other.spans_) add(s.begin, s.end);
}

std::uint64_t UnitSpans::count() const {
  std::uint64_t n = 0;
  for (const UnitSpan& s : spans_) n += s.end - s.begin;
  return n;
}

bool UnitSpans::well_formed(const std::vector<UnitSpan>& spans, std::uint64_t units) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].begin >= spans[i].end || spans[i].end > units) return false;
    // Touching spans are refused too, since add would have joined them.
    if (i > 0 && spans[i - 1].end >= spans[i].begin) return false;
  }
  return true;
}

UnitsLeft::UnitsLeft(const UnitSpans& done, std::uint64_t units) {
  std::uint64_t at = 0;
  for (const UnitSpan& s : done.spans()) {
    if (s.begin > at) gaps_.push_back(UnitSpan{at, s.begin});
    at = s.end;
  }
  if (units > at) gaps_.push_back(UnitSpan{at, units});
  for (const UnitSpan& g : gaps_) {
    // No gap is empty, so these counts rise strictly from 0, as the search in unit needs.
    before_.push_back(count_);
    count_ += g.end - g.begin;
  }
}

std::uint64_t UnitsLeft::unit(std::uint64_t k) const {
  assert(k < count_);
  // The last gap with no more than k units left before it.
  const auto after = std::upper_bound(before_.begin(), before_.end(), k);
  // before_[0] is 0, so the search lands past the first entry and the subtraction cannot wrap.
  // With 2..5 done of 8, the gaps 0..2 and 5..8 have 0 and 2 before them; k = 3 gives g = 1 and
  // unit 6.
  const std::size_t g = static_cast<std::size_t>(after - before_.begin()) - 1;
  return gaps_[g].begin + (k - before_[g]);
}

}  // namespace cutbox
