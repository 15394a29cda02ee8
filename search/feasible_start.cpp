#include "search/feasible_start.h"

#include "base/messages.h"
#include "search/close_balance.h"

namespace cutbox {

void FEASIBLE_START(RunState& run, SingleVector& X, std::int16_t& BASIS, const SingleVector& LO, const SingleVector& HI,
                    single TOTAL) {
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
    planned_stop(PlannedCause::kEmptySet, kPermitableSetIsEmpty);
  }

  close_balance(X, run.M, BASIS, LO, HI, TOTAL);
}

}  // namespace cutbox
