/* An objective that fails on one rank of an MPI job only: the rank named by
 * $CUTBOX_FAILING_RANK (a process started without mpirun is rank 0).  With
 * $CUTBOX_FAILURE "refuse" its cutbox_objective_init refuses there; with
 * "memory" the init leaves that rank's process almost no address space
 * beyond what it has, so that the program's next large allocation (a
 * thread's stack, a buffer) fails.  Elsewhere, and as the objective: the
 * plain sum of x(i). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "cutbox/objective_plugin.h"

const char* cutbox_objective_name(void) { return "failing rank"; }

static int failing_here(void) {
  const char* rank = getenv("OMPI_COMM_WORLD_RANK");
  const char* failing = getenv("CUTBOX_FAILING_RANK");
  return failing != NULL && strcmp(failing, rank != NULL ? rank : "0") == 0;
}

/* The process's address space now, in bytes. */
static unsigned long long address_space(void) {
  unsigned long long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == NULL) return 0;
  if (fscanf(statm, "%llu", &pages) != 1) pages = 0;
  fclose(statm);
  return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
}

int cutbox_objective_init(int n) {
  (void)n;
  const char* failure = getenv("CUTBOX_FAILURE");
  if (!failing_here() || failure == NULL) return 0;
  if (strcmp(failure, "refuse") == 0) return 7;
  if (strcmp(failure, "memory") == 0) {
    const struct rlimit tight = {address_space() + (1u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &tight);
  }
  return 0;
}

float cutbox_objective(int n, const float* x) {
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i];
  return sum;
}
