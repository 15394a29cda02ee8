#include "search/rib_climb.h"

#include "search/close_balance.h"

namespace cutbox {

void RIB_CLIMB(RunState& run, SingleVector& X, std::int16_t& BASIS, single& VALUE, const SingleVector& LO,
               const SingleVector& HI, single TOTAL, [[maybe_unused]] std::string_view MODE_TEXT) {
  SingleVector TRIAL = X;
  VALUE = run.FUNC_AT(X);

  bool moved = true;
  while (moved) {
    moved = false;
    const int p = BASIS;
    for (int j = 1; j <= run.M && !moved; ++j) {
      if (j == p) continue;
      // The width is a double; the rooms are compared with it unrounded.
      const double W = to_double(wide(HI(j)) - wide(LO(j)));
      for (int i = 1; i <= run.M; ++i) TRIAL(i) = X(i);
      int k = p;
      bool on_bound = false;
      if (X(j) == LO(j)) {  // the rib raises j and lowers the basis
        on_bound = true;
        const ext room = wide(X(p)) - wide(LO(p));
        if (room >= wide(W)) {
          TRIAL(j) = HI(j);
          TRIAL(p) = to_single(wide(X(p)) - wide(W));
        } else {
          TRIAL(j) = to_single(wide(X(j)) + room);
          TRIAL(p) = LO(p);
          k = j;
        }
      }
      // Looks at X, not TRIAL: a component of zero width passes both tests.
      if (X(j) == HI(j)) {  // the rib lowers j and raises the basis
        on_bound = true;
        const ext room = wide(HI(p)) - wide(X(p));
        if (room >= wide(W)) {
          TRIAL(j) = LO(j);
          TRIAL(p) = to_single(wide(X(p)) + wide(W));
        } else {
          TRIAL(j) = to_single(wide(X(j)) - room);
          TRIAL(p) = HI(p);
          k = j;
        }
      }
      if (!on_bound) continue;
      const single v = run.FUNC_AT(TRIAL);
      if (v > VALUE) {
        for (int i = 1; i <= run.M; ++i) X(i) = TRIAL(i);
        VALUE = v;
        BASIS = static_cast<std::int16_t>(k);
        moved = true;
      }
    }
  }

  close_balance(X, run.M, BASIS, LO, HI, TOTAL);
  VALUE = run.FUNC_AT(X);
}

}  // namespace cutbox
