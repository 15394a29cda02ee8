// The program as a job of several processes (the build with -DCUTBOX_MPI=ON,
// started by mpirun): rank 0 runs the program as ever and hands the units of
// every enumeration of the exact mode to all ranks, each working on all its
// cores; the other ranks only enumerate what they are given.  The answer is
// the tally of the units by the enumeration's own tie rule, so the report,
// the result file and the JSON, written by rank 0 alone, are those of one
// process, bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/interrupt.h"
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

  // Rank 0, before any file is touched: whether every rank has the
  // objective of `objective_path` (empty: the one built in) that rank 0
  // loaded as `plugin`, by the digest of its file.  The refusal's line for
  // standard error, naming the first rank without it ("cutbox: rank 2: the
  // objective is not the one rank 0 loaded"), or empty.  Every rank's word
  // is awaited either way.
  std::string check_objective(const std::string& objective_path, const ObjectivePlugin* plugin);

  // The other ranks: tell rank 0 of the objective of `objective_path`
  // (`plugin`, null: the one built in, or none when it could not be loaded,
  // for `load_error`), then enumerate the units rank 0 hands out, on
  // `threads` threads (0: one per core), until rank 0 ends the job.  A fault,
  // the objective's refusal to start or another exception reaches rank 0,
  // which ends the run.  The program's exit status.
  int serve(unsigned threads, const std::string& objective_path, ObjectivePlugin* plugin,
            const std::string& load_error);

  // Rank 0: the enumeration of the whole job, for ProgramEnvironment::enumerate.
  VertexEnumerator enumerator();

 private:
  // A worker's chunk: the result to send rank 0.
  std::vector<std::uint64_t> walk_chunk(const VertexProblem& p, unsigned threads, const std::vector<UnitSpan>& chunk,
                                        SignalStop& signals);

  int rank_ = 0, size_ = 1;
  bool checked_ = false;  // rank 0 has heard every rank's objective
};

}  // namespace cutbox
