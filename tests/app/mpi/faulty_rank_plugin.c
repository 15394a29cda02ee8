/* An objective that faults on every rank of an MPI job but rank 0: there it
 * gives NaN at its first evaluation, after leaving the file named by
 * $CUTBOX_FAULT_MARK; rank 0 waits for that file (at most half a minute)
 * before its first value, so that the fault comes before rank 0 could end
 * the enumeration alone.  Elsewhere: the plain sum of x(i). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "cutbox/objective_plugin.h"

const char* cutbox_objective_name(void) { return "faulty rank"; }

static int marked(const char* mark) { return mark == NULL || access(mark, F_OK) == 0; }

float cutbox_objective(int n, const float* x) {
  const char* rank = getenv("OMPI_COMM_WORLD_RANK");
  const char* mark = getenv("CUTBOX_FAULT_MARK");
  if (rank != NULL && strcmp(rank, "0") != 0) {
    FILE* file = mark == NULL ? NULL : fopen(mark, "w");
    if (file != NULL) fclose(file);
    return NAN;
  }
  const struct timespec tick = {0, 10000000};
  if (rank != NULL)
    for (int waited = 0; !marked(mark) && waited < 3000; ++waited) nanosleep(&tick, NULL);
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i];
  return sum;
}
