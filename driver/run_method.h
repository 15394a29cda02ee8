// The method's part of a run, one sequence for the program and the library:
// with the problem read and checked in the run's state, the scaling, the
// search's preparation, the search (or every vertex in its place) with the
// stop request live, and the repair and unscaling of its answer.  The
// program's frame and the progress of the vertices are the caller's; a new
// mode of search is one more case of run_method.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "driver/answer_accuracy.h"
#include "driver/bounded_exact.h"
#include "driver/run_outcome.h"
#include "search/search_control.h"
#include "search/search_state.h"
#include "search/vertex_enumeration.h"

namespace cutbox {

// How the best point is found: the search, or every vertex of the scaled
// problem (the global maximum when the objective is convex).
enum class SearchMode : std::uint8_t { kExplore, kExact };

// A request from outside to end the search at its next safe point: an
// interrupt, a time limit or a caller's flag.  It is live between arm() and
// disarm() only.
class SearchStop {
 public:
  virtual ~SearchStop() = default;
  // The search (with_time_limit) or the check after it begins; clears the request.
  virtual void arm(bool with_time_limit) = 0;
  virtual void disarm() = 0;
  virtual const std::atomic<bool>& requested() const = 0;
  // The request came from the time limit rather than an interrupt.
  virtual bool time_limit_reached() const = 0;
};

// The stop request is live from arm() to the end of this scope.
class ArmedStop {
 public:
  ArmedStop(SearchStop* stop, bool with_time_limit) : stop_(stop) {
    if (stop_ != nullptr) stop_->arm(with_time_limit);
  }
  ~ArmedStop() {
    if (stop_ != nullptr) stop_->disarm();
  }
  ArmedStop(const ArmedStop&) = delete;
  ArmedStop& operator=(const ArmedStop&) = delete;

 private:
  SearchStop* stop_;
};

struct MethodPlan {
  SearchMode mode = SearchMode::kExplore;
  unsigned threads = 0;        // of the enumeration and of the support steps (0: one per core)
  SearchStop* stop = nullptr;  // armed with the time limit around the search; null: never stopped
  // Drawn after the scaling (the program's progress frame); unset: none.
  std::function<void()> draw_frame;
  // The exact mode's share of the candidates done; unset: none.
  std::function<void(std::uint64_t done, std::uint64_t total)> vertex_share;
  // The exact mode's objective of many points at once; unset: run.objective_link.
  BatchObjective batch;
  // In place of the driver's EXPLORE of the whole box: a test's double.  It
  // is handed the run's control with the support steps' threads set, and
  // says there how the search ended.
  std::function<void(RunState&, SearchControl&)> search;
  // The objective's terms, when it declares them: the exact mode then proves
  // the best vertex with the bounded search, unless plain_enumeration.
  ObjectiveTerms terms;
  bool plain_enumeration = false;
  // Told the note that says why the terms were refused, before every vertex
  // is evaluated in place of the bounded search (or, past the plain
  // enumeration's limit, the run ends with the count's message); unset: none.
  std::function<void(const std::string&)> refused;
  // The bounded search's progress; unset: none.
  std::function<void(const SeparableProgress&)> bounded_progress;
  // The enumeration of every vertex in place of enumerate_vertices (a job of
  // several processes); unset: enumerate_vertices.
  VertexEnumerator enumerate;
  // The checkpoint of the enumeration of every vertex: it resumes from the
  // ledger's record and keeps its records there.  Null: none.
  const EnumerationLedger* ledger = nullptr;
};

struct MethodResult {
  StopCause stop_cause = StopCause::kNone;  // what ended the search early
  // The run has an answer: every way but the exact mode stopped before it
  // valued a vertex (which is then reported as no answer).
  bool has_answer = false;
  RunVector<single> answer;                    // the repaired answer, still scaled (the check of --verify)
  std::uint64_t vertices = 0, candidates = 0;  // the exact mode's counts; vertices are its evaluations
  // Of the vertices, those of the units the ledger held done: valued by an
  // earlier run, so not this one's evaluations.  The ledger was used: every
  // vertex was enumerated.
  std::uint64_t vertices_before = 0;
  bool ledger_used = false;
  AnswerAccuracy accuracy;  // of the answer, when there is one
  // The bounded search's: its proof when it gave the answer (or found none),
  // and its objective evaluations beside the vertices (the check of the terms
  // against the objective).
  BoundedSearchFigures bounded;
  std::uint64_t other_evaluations = 0;

  // The search, or the enumeration of every vertex, ended before its end.
  bool interrupted() const { return stop_cause != StopCause::kNone; }
};

// The sequence on a run whose problem has been read and checked.  A box
// without a point of the balance ends it through the planned stop of an
// empty set, in either mode.
MethodResult run_method(RunState& run, const MethodPlan& plan);

// The driver's call of the search over the whole scaled box, with the
// support steps' threads of control (a SupportPool of its own unless one is
// attached); control then says how the search ended.
void search_whole_box(RunState& run, SearchControl& control);

}  // namespace cutbox
