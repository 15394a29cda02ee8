/*
 * Both measures take a difference of singles in the wider type and set it against the spacing of
 * singles at the problem's largest magnitude. They share one AnswerAccuracy, each filling its own
 * fields, and only read the run, so the repair can take place between the two calls.
 */
#include "driver/answer_accuracy.h"

#include <cmath>
#include <limits>

#include "search/close_balance.h"

namespace cutbox {

single rounding_unit(const RunState& run) {
  single largest = std::fabs(run.A);
  for (int i = 1; i <= run.M; ++i) {
    largest = std::fmax(largest, std::fabs(run.XMIN(i)));
    largest = std::fmax(largest, std::fabs(run.XMAX(i)));
  }
  const single above = std::nextafter(largest, std::numeric_limits<single>::infinity());
  return std::fmax(to_single(wide(above) - wide(largest)), std::numeric_limits<single>::min());
}

void measure_balance(const RunState& run, AnswerAccuracy& accuracy) {
  accuracy.measured = true;
  const double rest = balance_rest(run.XOPT, run.M, run.OPT_BASIS, run.A);
  accuracy.balance_residual = to_single(wide(rest) - wide(run.XOPT(run.OPT_BASIS)));
  accuracy.off_balance = std::fabs(wide(accuracy.balance_residual)) > wide(run.M) * wide(rounding_unit(run));
}

void measure_bounds(const RunState& run, AnswerAccuracy& accuracy) {
  const ext unit = wide(rounding_unit(run));
  // Starting at the unit makes `worst` both the rounding threshold and the running maximum; on a
  // tie the lower index stays.
  ext worst = unit;
  for (int i = 1; i <= run.M; ++i) {
    const ext below = wide(run.XMIN(i)) - wide(run.XOPT(i));
    const ext above = wide(run.XOPT(i)) - wide(run.XMAX(i));
    const ext excess = below > above ? below : above;
    if (excess <= worst) continue;
    worst = excess;
    accuracy.bound_variable = static_cast<std::int16_t>(i);
    // With K = -2, a scaled XOPT of -7 under an XMIN of -6 exceeds by 1, which is 0.5 beyond the
    // problem's own bound of 3.
    accuracy.bound_excess = to_single(excess / std::fabs(wide(run.K(i))));
    // The bound in the problem's own coordinates: a negative K exchanged them.
    const single scaled_bound = below > above ? run.XMIN(i) : run.XMAX(i);
    accuracy.violated_bound = to_single(wide(scaled_bound) / wide(run.K(i)));
  }
}

}  // namespace cutbox
