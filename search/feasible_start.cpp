#include "search/feasible_start.h"

#include "base/messages.h"

namespace cutbox {

void FEASIBLE_START(RunState& run, SingleVector& X, std::int16_t& BASIS, const SingleVector& LO,
                    const SingleVector& HI, single TOTAL) {
  for (int i = 1; i <= run.N; ++i) X(i) = HI(i);
  // S is stored as a double after every addition and subtraction.
  double S = 0;
  for (int i = 1; i <= run.M; ++i) S = to_double(wide(S) + wide(X(i)));

  bool found = false;
  if (!(TOTAL > S)) {
    // Lowering component i takes its whole width off the sum; the first i at
    // which the sum no longer exceeds TOTAL closes the balance.
    for (int i = 1; i <= run.M; ++i) {
      X(i) = LO(i);
      S = to_double(wide(S) - (wide(HI(i)) - wide(LO(i))));
      if (TOTAL >= S) {
        BASIS = static_cast<std::int16_t>(i);
        found = true;
        break;
      }
    }
  }
  if (!found) {
    run.display->message(kPermitableSetIsEmpty);
    planned_stop();
  }

  double R = TOTAL;
  for (int j = 1; j <= run.M; ++j)
    if (j != BASIS) R = to_double(wide(R) - wide(X(j)));
  X(BASIS) = to_single(wide(R));
  // The single rounding of the remainder may fall just outside the range.
  if (X(BASIS) < LO(BASIS)) X(BASIS) = LO(BASIS);
  if (X(BASIS) > HI(BASIS)) X(BASIS) = HI(BASIS);
}

}  // namespace cutbox
