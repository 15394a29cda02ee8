// The program as a job of several processes (the build with -DCUTBOX_MPI=ON,
// started by mpirun): rank 0 runs the program as ever and hands the units of
// every enumeration of the exact mode to all ranks, each working on all its
// cores; the other ranks only enumerate what they are given.  The answer is
// the tally of the units by the enumeration's own tie rule, so the report,
// the result file and the JSON, written by rank 0 alone, are those of one
// process, bit for bit.
#pragma once

#include <string>

#include "func/objective_plugin.h"
#include "search/vertex_enumeration.h"

namespace cutbox {

class MpiJob {
 public:
  // Joins the job (MPI_Init_thread).
  MpiJob(int& argc, char**& argv);
  // Rank 0 ends the other ranks' service; every rank leaves the job.
  ~MpiJob();
  MpiJob(const MpiJob&) = delete;
  MpiJob& operator=(const MpiJob&) = delete;

  bool leader() const { return rank_ == 0; }

  // The other ranks: enumerate the units rank 0 hands out, on `threads`
  // threads (0: one per core) with the objective `plugin` (null: the one
  // built in), until rank 0 ends the job.  The program's exit status.
  int serve(unsigned threads, ObjectivePlugin* plugin);

  // Rank 0: the enumeration of the whole job, for ProgramEnvironment::enumerate.
  // `plugin` is the run's objective library, which every rank must have
  // loaded from the same file.
  VertexEnumerator enumerator(ObjectivePlugin* plugin);

 private:
  int rank_ = 0, size_ = 1;
  bool ended_ = false;
};

}  // namespace cutbox
