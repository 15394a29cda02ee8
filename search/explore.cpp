// One call works on a shrinking current box: a vertex, improved by the rib
// scan; a cut through the stretched edges of that vertex; the box reduced to
// what lies beyond the cut.  When the cut no longer shrinks some coordinate by
// 3 %, the box is halved: one half is explored by a recursive call, the other
// stays the current box of this call.
#include "search/explore.h"

#include <deque>
#include <string_view>

#include "base/messages.h"
#include "search/box_reduce.h"
#include "search/cut.h"
#include "search/feasible_start.h"
#include "search/linear_max.h"
#include "search/rib_scan.h"
#include "search/step_lost.h"

namespace cutbox {
namespace {

// A cycle whose reduction shrinks no coordinate's range by 3 % splits the box.
constexpr single kWorthwhileReduction = 0.03f;
// The start of the split score: a half scores minus its reduced volume.
constexpr single kNoSplitScore = -1e20f;
// The largest cut value that still leaves the whole box on the vertex's side.
constexpr single kCutLevel = 1.0f;
// LINEAR_MAX's early-stop level for EXPLORE: never reached.
constexpr single kNoLimit = 1e38f;

// Volume of a box as a product of single-rounded factors.
template <class Lo, class Hi>
wide_single box_volume(const RunState& run, const Lo& lo, const Hi& hi) {
  wide_single volume = 1;
  for (int i = 1; i <= run.M; ++i) volume = to_wide_single((wide(hi(i)) - wide(lo(i))) * volume);
  return volume;
}

// CRITERION = BEST_VALUE when that is higher; the run's record keeps the point.
void raise_criterion(RunState& run, single BEST_VALUE, const SingleVector& x, std::int16_t basis) {
  if (BEST_VALUE > run.CRITERION) {
    run.CRITERION = BEST_VALUE;
    run.record.found = true;
    run.record.value = BEST_VALUE;
    run.record.x = x;
    run.record.basis = basis;
  }
}

// The safe point of the search: between two cycles of a call.
void check_stop(const RunState& run) {
  if (run.stop_requested != nullptr && run.stop_requested->load(std::memory_order_relaxed)) throw SearchInterrupted{};
}

// The locals of one call of EXPLORE that must survive a recursive call, and
// the split's own variables.  The calls of a descent are frames of an explicit
// stack on the heap (see EXPLORE), so the depth of the recursion is bounded by
// LEVEL's 16 bits and by memory, never by the thread's stack.
struct ExploreCall {
  ExploreCall(RunState& r, single& best_value, SingleVector& best_x, std::int16_t& best_basis, single total,
              wide_single explored_before)
      : run(r),
        BEST_VALUE(best_value),
        BEST_X(best_x),
        BEST_BASIS(best_basis),
        TOTAL(total),
        EXPLORED_BEFORE(explored_before) {}

  RunState& run;
  single& BEST_VALUE;
  SingleVector& BEST_X;
  std::int16_t& BEST_BASIS;
  single TOTAL;
  wide_single EXPLORED_BEFORE;

  SingleVector VERTEX;
  std::int16_t BASIS = 0;
  single FOUND_VALUE = 0;
  SingleVector BOX_LO, BOX_HI;
  SingleVector CHILD_X;
  std::int16_t CHILD_BASIS = 0;
  wide_single START_VOLUME = 0;
  single CUT_MAX = 0;
  single REDUCTION = 0;

  Split split_choice;
  DoubleVector KEEP_CUT;
  std::int16_t FIRST_LEVEL = 0;
  wide_single BOX_VOLUME = 0, SUB_VOLUME = 0, EXPLORED_HERE = 0, EXPLORED_PERCENT = 0;

  void offer(single value, const SingleVector& x, std::int16_t basis) {
    if (value > BEST_VALUE) {
      BEST_VALUE = value;
      raise_criterion(run, BEST_VALUE, x, basis);
      BEST_X = x;
      BEST_BASIS = basis;
    }
  }

  void new_vertex(const SingleVector& lo, const SingleVector& hi) {
    FEASIBLE_START(run, VERTEX, BASIS, lo, hi, TOTAL);
    RIB_SCAN(run, VERTEX, BASIS, FOUND_VALUE, lo, hi, TOTAL, "FUNC");
  }

  // Where a call stands when it gives control back to the explicit stack:
  // about to descend into SUB_LO..SUB_HI (a child is pushed, the call waits in
  // its split), or done (it returns to its caller).
  enum class Next : std::uint8_t { kDescend, kReturn };

  void enter(const SingleVector& LO, const SingleVector& HI);
  Next run_loop();               // the cycles, from the top of the loop
  Next resume();                 // the rest of the split after the child returned, then the cycles
  bool begin_split();            // true: descend into SUB_LO..SUB_HI; false: that half is "OUT"
  bool keep_half();              // false: the kept half is used up and the call returns
  void next_vertex();            // the reduced box becomes the current box, with a new vertex
  bool reduce_by_stored_cuts();  // false: "OUT"
};

// The entry of a call: LEVEL raised, the first vertex of the box LO..HI.
void ExploreCall::enter(const SingleVector& LO, const SingleVector& HI) {
  run.LEVEL = to_int16(wide(run.LEVEL) + 1);
  // A level is exact in single.
  // NOLINTBEGIN(cppcoreguidelines-narrowing-conversions)
  if (run.LEVEL > run.DEPTH) run.DEPTH = run.LEVEL;
  // NOLINTEND(cppcoreguidelines-narrowing-conversions)
  run.RECURSIONS = to_single(wide(run.RECURSIONS) + 1);
  run.display->level_bar(run.LEVEL);
  // Once per run, as the search begins: the cursor is below the frame now.
  if (run.LEVEL == 0) warn_if_step_lost(run);

  // LO and HI are read here only: for a recursive call they are the caller's
  // SUB_LO/SUB_HI, which this call overwrites when it splits.
  START_VOLUME = box_volume(run, LO, HI);
  new_vertex(LO, HI);
  BOX_LO = LO;
  BOX_HI = HI;

  BEST_VALUE = FOUND_VALUE;
  raise_criterion(run, BEST_VALUE, VERTEX, BASIS);
  BEST_X = VERTEX;
  BEST_BASIS = BASIS;
}

ExploreCall::Next ExploreCall::run_loop() {
  for (;;) {
    check_stop(run);
    build_cut(run, VERTEX, BASIS, BOX_LO, BOX_HI);
    std::int16_t REL_BASIS = 0;
    relative_box(run, VERTEX, BASIS, BOX_LO, BOX_HI, REL_BASIS);
    LINEAR_MAX(run, run.REL_X, REL_BASIS, CUT_MAX, run.REL_LO, run.REL_HI, 0, kNoLimit);
    if (CUT_MAX <= kCutLevel) return Next::kReturn;  // the whole box is on the vertex's side of the cut

    std::string_view status;
    BOX_REDUCE(run, run.REL_LO, run.REL_HI, status, REDUCTION);
    if (status == kBoxOut) return Next::kReturn;
    if (REDUCTION < kWorthwhileReduction) {
      if (begin_split()) return Next::kDescend;
      if (!keep_half()) return Next::kReturn;
    }
    next_vertex();
  }
}

void ExploreCall::next_vertex() {
  for (int i = 1; i <= run.M; ++i) {
    BOX_LO(i) = to_single(wide(VERTEX(i)) + wide(run.REL_LO(i)));
    BOX_HI(i) = to_single(wide(VERTEX(i)) + wide(run.REL_HI(i)));
  }
  new_vertex(BOX_LO, BOX_HI);
  offer(FOUND_VALUE, VERTEX, BASIS);
}

// Applies the cuts stored for levels FIRST_LEVEL..LEVEL+1 to SUB_LO/SUB_HI,
// each relative to the vertex of its level.
bool ExploreCall::reduce_by_stored_cuts() {
  const int M = run.M;
  for (int L = FIRST_LEVEL; L <= run.LEVEL + 1; ++L) {
    const DoubleVector& stored_cut = run.level_cut(L);
    const SingleVector& stored_vertex = run.level_vertex(L);
    for (int j = 1; j <= M; ++j) {
      run.CUT(j) = stored_cut(j);
      VERTEX(j) = stored_vertex(j);
      run.REL_LO(j) = to_double(wide(run.SUB_LO(j)) - wide(VERTEX(j)));
      run.REL_HI(j) = to_double(wide(run.SUB_HI(j)) - wide(VERTEX(j)));
    }
    std::string_view status;
    BOX_REDUCE(run, run.REL_LO, run.REL_HI, status, REDUCTION);
    if (status == kBoxOut) return false;
    for (int j = 1; j <= M; ++j) {
      run.SUB_LO(j) = to_single(wide(run.REL_LO(j)) + wide(VERTEX(j)));
      run.SUB_HI(j) = to_single(wide(run.REL_HI(j)) + wide(VERTEX(j)));
    }
  }
  return true;
}

// The split up to the recursive call: the call's cut and vertex stored in its
// column, the halves chosen, the descended half reduced by the stored cut and
// the explored share shown.  CUT is kept in KEEP_CUT for the child's return.
bool ExploreCall::begin_split() {
  const int M = run.M;
  BOX_VOLUME = box_volume(run, run.REL_LO, run.REL_HI);

  // LEVEL is a 16-bit integer: a call at the deepest level cannot descend, so
  // the search ends there with the best point found so far.
  if (run.LEVEL == kDeepestLevel) {
    throw SearchInterrupted{true};
  }
  const int column = run.LEVEL + 1;
  DoubleVector& stored_cut = run.level_cut(column);
  SingleVector& stored_vertex = run.level_vertex(column);
  for (int j = 1; j <= M; ++j) {
    stored_cut(j) = run.CUT(j);
    stored_vertex(j) = VERTEX(j);
  }
  // Only the call's own cut is applied to its halves.
  FIRST_LEVEL = static_cast<std::int16_t>(column >= 1 ? column : 1);

  choose_split(run, split_choice);
  const Split& c = split_choice;

  // The half to descend into.
  run.REL_LO(c.SPLIT_AXIS) = c.DESCEND_LO;
  run.REL_HI(c.SPLIT_AXIS) = c.DESCEND_HI;
  for (int j = 1; j <= M; ++j) {
    run.SUB_LO(j) = to_single(wide(run.REL_LO(j)) + wide(VERTEX(j)));
    run.SUB_HI(j) = to_single(wide(run.REL_HI(j)) + wide(VERTEX(j)));
  }
  if (!reduce_by_stored_cuts()) return false;

  SUB_VOLUME = box_volume(run, run.SUB_LO, run.SUB_HI);
  EXPLORED_HERE = to_wide_single(wide(START_VOLUME) - (wide(BOX_VOLUME) / 2 + wide(SUB_VOLUME)));
  // Display only: a box of zero volume has no share to show.
  EXPLORED_PERCENT =
      run.VOLUME == 0 ? 0 : to_wide_single((wide(EXPLORED_BEFORE) + wide(EXPLORED_HERE)) * 100 / wide(run.VOLUME));
  run.display->explored(saturated_single(EXPLORED_PERCENT), run.CRITERION);

  EXPLORED_HERE = to_wide_single(wide(EXPLORED_BEFORE) + wide(EXPLORED_HERE));
  KEEP_CUT = run.CUT;
  return true;
}

// The kept half becomes the current box, reduced by the call's stored cut.
bool ExploreCall::keep_half() {
  const int M = run.M;
  const Split& c = split_choice;
  for (int j = 1; j <= M; ++j) {
    run.REL_LO(j) = c.KEEP_LO(j);
    run.REL_HI(j) = c.KEEP_HI(j);
  }
  run.REL_LO(c.SPLIT_AXIS) = c.STAY_LO;
  run.REL_HI(c.SPLIT_AXIS) = c.STAY_HI;
  const SingleVector& own_vertex = run.level_vertex(run.LEVEL + 1);
  for (int j = 1; j <= M; ++j) {
    VERTEX(j) = own_vertex(j);
    run.SUB_LO(j) = to_single(wide(run.REL_LO(j)) + wide(VERTEX(j)));
    run.SUB_HI(j) = to_single(wide(run.REL_HI(j)) + wide(VERTEX(j)));
  }
  return reduce_by_stored_cuts();
}

// The child has returned its best point in FOUND_VALUE, CHILD_X, CHILD_BASIS.
ExploreCall::Next ExploreCall::resume() {
  run.CUT = KEEP_CUT;
  run.LEVEL = to_int16(wide(run.LEVEL) - 1);
  run.display->level_bar(run.LEVEL);
  offer(FOUND_VALUE, CHILD_X, CHILD_BASIS);
  if (!keep_half()) return Next::kReturn;
  next_vertex();
  return run_loop();
}

}  // namespace

void TRY_SPLIT(RunState& run, Split& split, int i) {
  const int M = run.M;
  const double MIDDLE = to_double((wide(run.REL_LO(i)) + wide(run.REL_HI(i))) / 2);
  const single LOW = to_single(wide(run.REL_LO(i)));
  const single HIGH = to_single(wide(run.REL_HI(i)));

  auto half_volume = [&]() -> wide_single {
    std::string_view status;
    single reduction = 0;
    BOX_REDUCE(run, run.REL_LO, run.REL_HI, status, reduction);
    const wide_single V = status == kBoxOut ? 0 : box_volume(run, run.REL_LO, run.REL_HI);
    for (int j = 1; j <= M; ++j) {
      run.REL_LO(j) = split.KEEP_LO(j);
      run.REL_HI(j) = split.KEEP_HI(j);
    }
    return V;
  };

  run.REL_HI(i) = MIDDLE;
  wide_single V = half_volume();
  // The first half tried is a candidate whatever its volume (the lower half of
  // axis 1 when every axis is tried), so a split always has an axis and halves.
  if (split.first_candidate || -V > split.SPLIT_SCORE) {
    split.SPLIT_AXIS = static_cast<std::int16_t>(i);
    split.SPLIT_SCORE = -V;
    split.DESCEND_LO = to_single(MIDDLE);
    split.DESCEND_HI = HIGH;
    split.STAY_LO = LOW;
    split.STAY_HI = to_single(MIDDLE);
  }
  split.first_candidate = false;

  run.REL_LO(i) = MIDDLE;
  run.REL_HI(i) = HIGH;
  V = half_volume();
  if (-V > split.SPLIT_SCORE) {
    split.SPLIT_AXIS = static_cast<std::int16_t>(i);
    split.SPLIT_SCORE = -V;
    split.DESCEND_LO = LOW;
    split.DESCEND_HI = to_single(MIDDLE);
    split.STAY_LO = to_single(MIDDLE);
    split.STAY_HI = HIGH;
  }
}

void choose_split(RunState& run, Split& split) {
  const int M = run.M;
  split.MAX_WIDTH = -1e38f;
  split.MIN_WIDTH = 1e38f;
  for (int i = 1; i <= M; ++i) {
    // Widths are compared as stored singles: the first of several widest axes wins.
    const single w = to_single(wide(run.REL_HI(i)) - wide(run.REL_LO(i)));
    if (w > split.MAX_WIDTH) {
      split.MAX_WIDTH = w;
      split.SPLIT_AXIS = static_cast<std::int16_t>(i);
    }
    if (w < split.MIN_WIDTH) split.MIN_WIDTH = w;
  }

  split.SPLIT_SCORE = kNoSplitScore;
  split.first_candidate = true;
  for (int j = 1; j <= M; ++j) {
    split.KEEP_LO(j) = to_single(wide(run.REL_LO(j)));
    split.KEEP_HI(j) = to_single(wide(run.REL_HI(j)));
  }
  // A zero smallest width counts as a ratio above 1, unless every width is zero.
  const bool one_widest_axis =
      split.MIN_WIDTH == 0 ? split.MAX_WIDTH != 0 : quotient(wide(split.MAX_WIDTH), wide(split.MIN_WIDTH)) > 1;
  if (one_widest_axis) {
    TRY_SPLIT(run, split, split.SPLIT_AXIS);
  } else {
    for (int i = 1; i <= M; ++i) TRY_SPLIT(run, split, i);
  }
}

void EXPLORE(RunState& run, single& BEST_VALUE, SingleVector& BEST_X, std::int16_t& BEST_BASIS, const SingleVector& LO,
             const SingleVector& HI, single TOTAL, wide_single EXPLORED_BEFORE) {
  // The recursion as an explicit stack: the innermost call is at the back, and
  // a child's BEST_VALUE, BEST_X and BEST_BASIS are its caller's FOUND_VALUE,
  // CHILD_X and CHILD_BASIS.  A deque keeps the frames in place as it grows.
  std::deque<ExploreCall> calls;
  calls.emplace_back(run, BEST_VALUE, BEST_X, BEST_BASIS, TOTAL, EXPLORED_BEFORE);
  calls.back().enter(LO, HI);
  ExploreCall::Next next = calls.back().run_loop();
  for (;;) {
    if (next == ExploreCall::Next::kDescend) {
      ExploreCall& caller = calls.back();
      calls.emplace_back(run, caller.FOUND_VALUE, caller.CHILD_X, caller.CHILD_BASIS, caller.TOTAL,
                         caller.EXPLORED_HERE);
      calls.back().enter(run.SUB_LO, run.SUB_HI);
      next = calls.back().run_loop();
    } else {
      calls.pop_back();
      if (calls.empty()) return;
      next = calls.back().resume();
    }
  }
}

}  // namespace cutbox
