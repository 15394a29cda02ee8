// The cut of one cycle of the search: the M-1 edges that leave the current
// vertex, each stretched by the support step to where the objective reaches
// CRITERION + DELTA_FUNC, and the hyperplane through their ends.
#pragma once

#include <cstdint>

#include "search/search_state.h"

namespace cutbox {

// Fills EDGES with the edges leaving VERTEX (basis BASIS) in the box
// BOX_LO..BOX_HI, stretches each through SUPPORT_STEP (a "FAIL" is counted in
// SUPPORT_FAILURES and shown; the edge then stays as it was), and computes
// CUT: CUT(1..M-1) times each stretched edge is 1, CUT(M) = 0.  Overwrites
// EDGE, EDGES, EDGE_MATRIX, EDGE_INVERSE and CUT.
void build_cut(RunState& run, const SingleVector& VERTEX, std::int16_t BASIS, const SingleVector& BOX_LO,
               const SingleVector& BOX_HI);

// REL_LO/REL_HI = the box minus VERTEX; REL_X = the vertex seen from itself
// (zero), with REL_BASIS = BASIS.
void relative_box(RunState& run, const SingleVector& VERTEX, std::int16_t BASIS, const SingleVector& BOX_LO,
                  const SingleVector& BOX_HI, std::int16_t& REL_BASIS);

}  // namespace cutbox
