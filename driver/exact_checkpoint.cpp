/*
 * Keeps one checkpoint in memory in step with its file. open() either adopts what the file holds
 * or writes the empty record, ledger() hands that record to the enumeration as its start, and each
 * record the enumeration gives back goes through write(). So open() has to come before ledger(),
 * or the enumeration would start from nothing done.
 */
#include "driver/exact_checkpoint.h"

#include <cstring>
#include <utility>

#include "base/notes.h"
#include "driver/program_run.h"

namespace cutbox {

CheckpointIdentity run_identity(const ProblemAsRead& problem, const ObjectivePlugin* plugin, std::string& error) {
  CheckpointIdentity id;
  id.version = std::string(kVersion);
  id.problem = problem_digest(problem.M, problem.XMIN, problem.XMAX, problem.K, problem.A, problem.DELTA1,
                              problem.DELTA_FUNC, problem.DELTA2);
  id.built_in_objective = CUTBOX_OBJECTIVE_NAME;
  if (plugin != nullptr) {
    id.objective_path = plugin->path();
    id.objective_name = plugin->name();
    id.objective_digest = file_digest(plugin->path(), error);
    // An empty digest is the sign of failure, and the whole identity is dropped with it, so that
    // no checkpoint is tied to a plugin whose contents are unknown.
    if (id.objective_digest.empty()) return {};
  }
  return id;
}

CheckpointIdentity run_identity(const ProblemAsRead& problem, const std::string& objective_name) {
  std::string unused;
  // Without a plugin no file is read, so no error can arise. Path and digest stay empty, and the
  // name alone tells one caller's objective from another's.
  CheckpointIdentity id = run_identity(problem, nullptr, unused);
  id.objective_name = objective_name;
  return id;
}

ExactCheckpoint::ExactCheckpoint(std::string path, CheckpointIdentity identity, std::int16_t M)
    : path_(std::move(path)) {
  latest_.identity = std::move(identity);
  latest_.M = M;
  latest_.units = unit_count(M);
}

std::string ExactCheckpoint::open() {
  const auto refused = [&](const std::string& why) {
    return note_line(note_text(Note::kCheckpointRefused, {path_, why}));
  };
  const CheckpointReading reading = read_checkpoint(path_, latest_.identity.version);
  if (reading.status == CheckpointReading::Status::kRefused) return refused(reading.reason);
  if (reading.status == CheckpointReading::Status::kMissing) {
    const int error = write_checkpoint(path_, latest_);
    if (error != 0) return note_line(note_text(Note::kCannotWriteCheckpoint, {path_, std::strerror(error)}));
    return {};
  }
  const Checkpoint& found = reading.checkpoint;
  const std::string refusal = identity_refusal(found.identity, latest_.identity);
  if (!refusal.empty()) return refused(refusal);
  // The same problem has the same count and units; a file that says
  // otherwise was not written by this program.
  if (found.M != latest_.M || found.units != latest_.units) return refused(note_text(Note::kCheckpointDamaged));
  // Taken over only after every check has passed; a refusal leaves latest_ as the constructor made
  // it.
  latest_.done = found.done;
  latest_.tally = found.tally;
  resumed_ = true;
  // Copied apart from the tally, which write() replaces as the run goes on, so the work of earlier
  // runs can still be told from this one's.
  candidates_before_ = found.tally.candidates;
  vertices_before_ = found.tally.vertices;
  return {};
}

EnumerationLedger ExactCheckpoint::ledger() {
  EnumerationLedger ledger;
  ledger.start = EnumerationRecord{UnitSpans(latest_.done), latest_.tally};
  ledger.period = kCheckpointPeriod;
  // The callback holds `this`, so this object must stay in place for as long as the ledger is
  // used.
  ledger.keep = [this](const EnumerationRecord& record) { write(record); };
  return ledger;
}

void ExactCheckpoint::write(const EnumerationRecord& record) {
  latest_.done = record.done.spans();
  latest_.tally = record.tally;
  const int error = write_checkpoint(path_, latest_);
  // Only the first failure is kept, and a later write that succeeds does not clear it.
  if (error != 0 && failure_.empty()) failure_ = note_text(Note::kCheckpointWriteFailed, {path_, std::strerror(error)});
}

}  // namespace cutbox
