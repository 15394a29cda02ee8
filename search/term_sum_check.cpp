#include "search/term_sum_check.h"

#include <algorithm>
#include <cmath>

namespace cutbox {
namespace {

// The ext arithmetic inside the objective and of the sums here: 2^-62 of the
// magnitudes involved covers the 64-bit roundings of a few operations per term.
constexpr ext kExtAllowance = 0x1p-62L;

}  // namespace

ext half_ulp(ext v) {
  const ext a = std::fabs(v);
  if (a < 0x1p-126L) return 0x1p-150L;
  return std::ldexp(ext{1}, std::ilogb(a) - 24);
}

ext sum_allowance(std::span<const ext> terms) {
  ext sum = 0, size = 0, allowance = 0;
  for (const ext t : terms) {
    sum += t;
    size += std::fabs(t);
    allowance += half_ulp(std::fabs(sum) + allowance) + half_ulp(t);
  }
  return allowance + kExtAllowance * size * static_cast<ext>(terms.size() + 1);
}

ext sum_margin(std::span<const ext> largest) {
  ext partial = 0, allowance = 0;
  for (const ext a : largest) {
    partial += a;
    allowance += half_ulp(partial + allowance) + half_ulp(a);
  }
  return allowance + kExtAllowance * partial * static_cast<ext>(largest.size() + 1);
}

bool terms_sum_to(single value, std::span<const ext> terms) {
  ext sum = 0;
  for (const ext t : terms) sum += t;
  return std::fabs(wide(value) - sum) <= sum_allowance(terms);
}

}  // namespace cutbox
