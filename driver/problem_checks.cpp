#include "driver/problem_checks.h"

#include <cmath>
#include <string>
#include <string_view>

#include "base/messages.h"

namespace cutbox {
namespace {

// The message with every number mark replaced by `number`.
std::string with_number(std::string_view text, int number) {
  std::string out;
  for (const char c : text) {
    if (c == kNumberMark)
      out += std::to_string(number);
    else
      out += c;
  }
  return out;
}

[[noreturn]] void reject(RunState& run, std::string_view text, int number, std::string_view hint = {}) {
  const std::string message = with_number(text, number) + std::string(hint);
  run.display->message(message);
  planned_stop(PlannedCause::kRejected, message);
}

}  // namespace

int most_variables(CountLimit exact_limit) {
  return exact_limit == CountLimit::kTerms ? kMostBoundedVariables : kMaxExactVariables;
}

void check_count(RunState& run, bool exact, CountLimit exact_limit, int count) {
  if (!exact) {
    if (count < 1) reject(run, kCountOutOfRange, count);
    if (count > kMaxVariables)
      reject(run, kCountOutOfRange, count, with_number(kExactTakesMore, most_variables(exact_limit)));
  } else if (exact_limit == CountLimit::kEnumeration) {
    if (count < 1) reject(run, kExactCountOutOfRange, count);
    if (count > kMaxExactVariables) reject(run, kCountAboveEnumeration, count);
  } else if (count < 1 || count > kMostBoundedVariables) {
    reject(run, kTermsCountOutOfRange, count);
  }
}

void check_enumeration_count(RunState& run) { check_count(run, true, CountLimit::kEnumeration, run.M); }

void check_problem(RunState& run) {
  for (int i = 1; i <= run.M; ++i) {
    // A NaN passes every comparison below, and an infinity scales into
    // bounds that no step can cross.
    if (!std::isfinite(run.K(i))) reject(run, kCoefficientNotFinite, i);
    if (!std::isfinite(run.XMIN(i))) reject(run, kLowerBoundNotFinite, i);
    if (!std::isfinite(run.XMAX(i))) reject(run, kUpperBoundNotFinite, i);
    // Scaling would make both bounds 0 and the unscaling divide by K(i).
    if (run.K(i) == 0) reject(run, kZeroCoefficient, i);
    // Scaling keeps the order of the bounds whatever the sign of K(i), so a
    // reversed pair leaves no point at all.
    if (run.XMIN(i) > run.XMAX(i)) reject(run, kBoundsReversed, i);
    // An edge of a fixed coordinate has length 0, and the cut divides by the
    // edge lengths.  Alone it is the whole problem and needs no cut.
    if (run.XMIN(i) == run.XMAX(i) && run.M >= 2) reject(run, kFixedVariable, i);
  }
  if (!std::isfinite(run.A)) reject(run, kBalanceNotFinite, 0);
  // STEP, the resolution of every coordinate, is DELTA1 times its range.
  if (!(run.DELTA1 > 0)) reject(run, kResolutionNotPositive, 0);
}

}  // namespace cutbox
