// The checkpoint of --exact: read and checked against the run before the
// enumeration begins, written again every few seconds and at the end, so
// that a run stopped in any way resumes where the file says.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "checkpoint/checkpoint_file.h"
#include "driver/run_summary.h"
#include "func/objective_plugin.h"
#include "search/vertex_enumeration.h"

namespace cutbox {

// How often a running enumeration writes its checkpoint.
inline constexpr std::chrono::seconds kCheckpointPeriod{5};

// The identity of a run: the program's version, the problem as read, the
// plugin (null: none) and the objective built in.  Empty with `error` set
// when the plugin's file cannot be read for its digest.
CheckpointIdentity run_identity(const ProblemAsRead& problem, const ObjectivePlugin* plugin, std::string& error);
// The same for an objective of the caller's own, known by the name it gives
// it (the library's, which has no file to name it by).
CheckpointIdentity run_identity(const ProblemAsRead& problem, const std::string& objective_name);

class ExactCheckpoint {
 public:
  ExactCheckpoint(std::string path, CheckpointIdentity identity, std::int16_t M);

  // Reads the checkpoint and checks that it belongs to this run, or, when
  // there is none, writes the first one (no unit done), so that a file that
  // cannot be written is known before the work.  The refusal's line for
  // standard error ("cutbox: the checkpoint 'F' is of another problem"), or
  // empty.
  std::string open();

  // The ledger of the enumeration: it starts from the latest record and
  // writes each record it is given to the file.  A write that fails is told
  // once in failure(); the run goes on, and the file keeps its last whole
  // checkpoint.
  EnumerationLedger ledger();

  bool resumed() const { return resumed_; }
  // What the file held when the run began.
  std::uint64_t candidates_before() const { return candidates_before_; }
  std::uint64_t vertices_before() const { return vertices_before_; }
  // The note of the first failed write; empty when none failed.
  const std::string& failure() const { return failure_; }

 private:
  void write(const EnumerationRecord& record);

  std::string path_;
  Checkpoint latest_;
  bool resumed_ = false;
  std::uint64_t candidates_before_ = 0, vertices_before_ = 0;
  std::string failure_;
};

}  // namespace cutbox
