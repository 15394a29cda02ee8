// The checkpoint of a long exact run: which units of the enumeration are
// done and the best vertex over them, with what names the problem and the
// objective they were valued on.  A run that finds its checkpoint resumes
// from it and gives the answer of a run that was never stopped, since the
// best of the units done merges with the best of the rest by the same tie
// rule whatever the order.
//
// The file is text, one field a line, and ends with the SHA-256 of all
// that comes before it: a file cut short or changed anywhere is refused
// whole, never half read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/unit_spans.h"
#include "search/vertex_enumeration.h"

namespace cutbox {

// What a checkpoint belongs to; a run resumes only from its own.
struct CheckpointIdentity {
  std::string version;             // the program's version
  std::string problem;             // problem_digest() of the problem as read
  std::string objective_path;      // a plugin's library as given; empty: the objective built in
  std::string objective_name;      // the name the plugin gives itself
  std::string objective_digest;    // SHA-256 of the plugin's file; empty without one
  std::string built_in_objective;  // the name of the objective the program was built with
  bool operator==(const CheckpointIdentity&) const = default;
};

struct Checkpoint {
  CheckpointIdentity identity;
  std::int16_t M = 0;       // variables: the length of the best point
  std::uint64_t units = 0;  // units of the whole enumeration
  // The units done, by their numbers in the order the threads take them:
  // ascending, apart from each other (a gap between any two) and below
  // `units`.
  std::vector<UnitSpan> done;
  // The best vertex over the units done (found false: none yet) and their
  // counts of vertices and candidates.
  BestVertex tally;
  bool operator==(const Checkpoint&) const;
};

// The digest of a problem as read, before scaling: the count and every value
// by its bits, so that two files that differ only in their comments and line
// numbers name the same problem.
std::string problem_digest(std::int16_t M, SingleView XMIN, SingleView XMAX, SingleView K, single A, single DELTA1,
                           single DELTA_FUNC, single DELTA2);

// The SHA-256 of a file's bytes, or empty with `error` set to the system's
// reason when it cannot be read.
std::string file_digest(const std::string& path, std::string& error);

// The checkpoint as its file holds it.
std::string checkpoint_text(const Checkpoint& checkpoint);

// How reading a checkpoint ended.
struct CheckpointReading {
  enum class Status : std::uint8_t { kRead, kMissing, kRefused };
  Status status = Status::kRefused;
  Checkpoint checkpoint;  // for kRead
  // For kRefused: why, to follow "the checkpoint 'FILE' " in a message
  // ("is not a checkpoint of cutbox").
  std::string reason;
};

// Parses the text of a checkpoint file strictly, refusing a foreign file,
// one of another format, one cut short or changed, and one written by
// another version of the program (`version`).
CheckpointReading parse_checkpoint(const std::string& text, const std::string& version);

// Reads the checkpoint at `path`: kMissing when there is no file there.
CheckpointReading read_checkpoint(const std::string& path, const std::string& version);

// Why a checkpoint of `found` may not resume a run of `expected` (to follow
// "the checkpoint 'FILE' " as above), or empty when it may.
std::string identity_refusal(const CheckpointIdentity& found, const CheckpointIdentity& expected);

// Writes the checkpoint to `path` whole or not at all: into `path`.part
// beside it, flushed to the disk, then renamed over `path` and the folder
// flushed, so that a kill or a crash at any moment leaves either the
// previous checkpoint or this one.  0, or the system's error (the previous
// file then stays as it was).
int write_checkpoint(const std::string& path, const Checkpoint& checkpoint);

}  // namespace cutbox
