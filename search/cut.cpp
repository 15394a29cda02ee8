#include "search/cut.h"

#include <algorithm>

#include "base/messages.h"
#include "search/support_pool.h"
#include "service/invert.h"

namespace cutbox {
namespace {

// The edge of coordinate i: towards its other bound, the basis coordinate
// taking the opposite change so that the balance holds.  Where the basis
// already sits on the bound it would move to, the edge is one short step long
// and leaves the box by that much.
void fill_edge(RunState& run, const SingleVector& VERTEX, std::int16_t BASIS, const SingleVector& BOX_LO,
               const SingleVector& BOX_HI, int i, single E) {
  SingleVector& EDGE = run.EDGE;
  if (VERTEX(i) == BOX_LO(i)) {
    const single ROOM = to_single(wide(VERTEX(BASIS)) - wide(BOX_LO(BASIS)));
    if (ROOM >= E) {
      EDGE(i) = E;
      EDGE(BASIS) = -E;
    } else {
      EDGE(i) = ROOM;
      if (EDGE(i) <= 0) EDGE(i) = std::min(run.STEP(i), run.STEP(BASIS));
      EDGE(BASIS) = -EDGE(i);
    }
  }
  // A coordinate with equal bounds passes both tests; this one runs last.
  if (VERTEX(i) == BOX_HI(i)) {
    const single ROOM = to_single(wide(BOX_HI(BASIS)) - wide(VERTEX(BASIS)));
    if (ROOM >= E) {
      EDGE(i) = -E;
      EDGE(BASIS) = E;
    } else {
      EDGE(i) = -ROOM;
      if (EDGE(i) >= 0) EDGE(i) = -std::min(run.STEP(i), run.STEP(BASIS));
      EDGE(BASIS) = -EDGE(i);
    }
  }
}

// Where CRITERION + DELTA_FUNC rounds back to CRITERION, the support steps
// stop where the objective reaches the record itself: the cuts barely cut and
// the search can run for hours.  The user is told once; nothing else changes.
void warn_if_tolerance_lost(RunState& run) {
  if (run.tolerance_lost_shown || !(run.DELTA_FUNC > 0)) return;
  if (to_single(wide(run.CRITERION) + wide(run.DELTA_FUNC)) != run.CRITERION) return;
  run.tolerance_lost_shown = true;
  run.display->message(kToleranceLost);
}

}  // namespace

void build_cut(RunState& run, const SingleVector& VERTEX, std::int16_t BASIS, const SingleVector& BOX_LO,
               const SingleVector& BOX_HI) {
  const int M = run.M;
  const int edges = M - 1;

  // The edges, numbered in increasing order of their coordinate.
  int u = 0;
  for (int i = 1; i <= M; ++i) {
    const single E = to_single(wide(BOX_HI(i)) - wide(BOX_LO(i)));
    if (i == BASIS) continue;
    ++u;
    for (int k = 1; k <= M; ++k) run.EDGE(k) = 0;
    fill_edge(run, VERTEX, BASIS, BOX_LO, BOX_HI, i, E);
    for (int k = 1; k <= M; ++k) run.EDGES(k, u) = run.EDGE(k);
  }

  // Stretch each edge to the level CRITERION + DELTA_FUNC.
  warn_if_tolerance_lost(run);
  stretch_edges(run, VERTEX, edges);

  // Coordinate M is dropped: every edge sums to zero, so it carries nothing more.
  for (u = 1; u <= edges; ++u)
    for (int i = 1; i <= edges; ++i) run.EDGE_MATRIX(i, u) = run.EDGES(i, u);

  // Columns normalised to length 1 before the inversion, the scaling taken
  // out of the inverse afterwards.
  for (u = 1; u <= edges; ++u) {
    run.CUT(u) = BLOCK_NORM(run.EDGE_MATRIX, 1, static_cast<std::int16_t>(edges), static_cast<std::int16_t>(u),
                            static_cast<std::int16_t>(u));
    for (int i = 1; i <= edges; ++i)
      run.EDGE_MATRIX(i, u) = to_double(quotient(wide(run.EDGE_MATRIX(i, u)), wide(run.CUT(u))));
  }
  INVERT(*run.display, run.EDGE_MATRIX, run.EDGE_INVERSE, static_cast<std::int16_t>(edges));
  for (int i = 1; i <= edges; ++i)
    for (int j = 1; j <= edges; ++j)
      run.EDGE_INVERSE(i, j) = to_double(quotient(wide(run.EDGE_INVERSE(i, j)), wide(run.CUT(i))));

  // CUT(i) = column sum of the inverse, the running sum rounded to single.
  for (int i = 1; i <= edges; ++i) {
    single sum = 0;
    for (int j = 1; j <= edges; ++j) sum = to_single(wide(sum) + wide(run.EDGE_INVERSE(j, i)));
    run.CUT(i) = sum;
  }
  run.CUT(M) = 0;
}

void relative_box(RunState& run, const SingleVector& VERTEX, std::int16_t BASIS, const SingleVector& BOX_LO,
                  const SingleVector& BOX_HI, std::int16_t& REL_BASIS) {
  for (int i = 1; i <= run.M; ++i) {
    run.REL_LO(i) = to_double(wide(BOX_LO(i)) - wide(VERTEX(i)));
    run.REL_HI(i) = to_double(wide(BOX_HI(i)) - wide(VERTEX(i)));
    if (i == BASIS) {
      run.REL_X(i) = 0;
      REL_BASIS = static_cast<std::int16_t>(i);
    } else if (VERTEX(i) == BOX_LO(i)) {
      run.REL_X(i) = run.REL_LO(i);
    } else if (VERTEX(i) == BOX_HI(i)) {
      run.REL_X(i) = run.REL_HI(i);
    }
  }
}

}  // namespace cutbox
