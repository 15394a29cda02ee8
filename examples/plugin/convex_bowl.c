/* convex_bowl.c: an objective plugin for cutbox --objective, in C.
 *
 *   f(x) = sum over i = 1..n of (x(i) - i)^2
 *
 * a convex bowl: its maximum over the box-and-balance polytope lies at a
 * vertex.  Build it (cutbox/objective_plugin.h comes with the library) with
 *
 *   cc -std=c99 -O2 -fPIC -shared -ffp-contract=off convex_bowl.c -o convex_bowl.so
 *
 * and run cutbox --objective ./convex_bowl.so.  It keeps no state, so the
 * threads of --exact may call it at once. */
#include "cutbox/objective_plugin.h"

float cutbox_objective(int n, const float* x) {
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    const float d = x[i] - (float)(i + 1);
    sum += d * d;
  }
  return sum;
}

const char* cutbox_objective_name(void) { return "convex bowl"; }
