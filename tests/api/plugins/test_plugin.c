/* Plugins that break the rules, one per build definition:
 *   NO_OBJECTIVE    exports a name but no cutbox_objective
 *   NAN_VALUE       cutbox_objective gives NaN once x(1) passes 5
 *   NAN_INSIDE      NaN off the vertices of the worked example's box (two
 *                   coordinates or more off the values 0, 10, -5 and 5)
 *   REFUSING_INIT   cutbox_objective_init refuses every problem
 *   LOGGING         init and fini append a line to $CUTBOX_PLUGIN_LOG
 *   WRONG_TERMS     terms 2 x(i), whose sum is not the objective
 *   CONCAVE_TERMS   the objective and its terms -(x(i) - 3)^2, concave
 *   BOWL_TERMS      the objective and its terms (x(i) - i)^2, convex
 * With none of them: the plain sum of x(i), without terms. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "cutbox/objective_plugin.h"

const char* cutbox_objective_name(void) { return "test plugin"; }

#if defined(CONCAVE_TERMS) || defined(BOWL_TERMS)
float cutbox_objective_term(int n, int i, float x) {
  (void)n;
#ifdef BOWL_TERMS
  const float d = x - (float)i;
  return d * d;
#else
  (void)i;
  return -(x - 3) * (x - 3);
#endif
}
float cutbox_objective(int n, const float* x) {
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += cutbox_objective_term(n, i + 1, x[i]);
  return sum;
}
#elif !defined(NO_OBJECTIVE)
float cutbox_objective(int n, const float* x) {
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i];
#ifdef NAN_VALUE
  if (x[0] > 5) return NAN;
#endif
#ifdef NAN_INSIDE
  int inside = 0;
  for (int i = 0; i < n; ++i) inside += x[i] != 0 && x[i] != 10 && x[i] != -5 && x[i] != 5;
  if (inside > 1) return NAN;
#endif
  return sum;
}
#endif

#ifdef WRONG_TERMS
float cutbox_objective_term(int n, int i, float x) {
  (void)n;
  (void)i;
  return 2 * x;
}
#endif

#ifdef REFUSING_INIT
int cutbox_objective_init(int n) { return n + 1; }
#endif

#ifdef LOGGING
static void log_line(const char* text, int n) {
  FILE* log = fopen(getenv("CUTBOX_PLUGIN_LOG"), "a");
  if (log == NULL) return;
  fprintf(log, text, n);
  fclose(log);
}
int cutbox_objective_init(int n) {
  log_line("init %d\n", n);
  return 0;
}
void cutbox_objective_fini(void) { log_line("fini\n", 0); }
#endif
