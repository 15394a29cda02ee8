/*
 * Passes the run's scaled problem to the bounded search and turns its result into an outcome,
 * figures or a refusal note. The answer fields of the run are assigned here only once a vertex is
 * found, so the refused and empty outcomes return before that step.
 */
#include "driver/bounded_exact.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "base/notes.h"
#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

// Nine digits: a single to its last bit.
std::string number_text(ext v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// Why the terms are refused, and what the exact mode does instead: the plain
// enumeration where M allows it, nothing past it.
std::string refusal_of(const SeparableResult& r, int M) {
  const std::string instead = M <= kMaxExactVariables
                                  ? note_text(Note::kEnumerationInstead)
                                  : note_text(Note::kNoEnumerationPast, {std::to_string(kMaxExactVariables)});
  // The caller comes here for two outcomes only, so whatever is not kNotConvex is reported as a
  // sum that does not match.
  if (r.outcome == SeparableOutcome::kNotConvex) {
    const TermConvexity& c = r.convexity;
    const std::string i = std::to_string(c.term);
    return note_text(Note::kTermNotConvex, {i, i, number_text(c.a), number_text(c.m), number_text(c.b),
                                            number_text(c.value_a), number_text(c.value_m), number_text(c.value_b)}) +
           instead;
  }
  std::string point;
  for (const single x : r.mismatch_x) point += (point.empty() ? "" : ", ") + number_text(x);
  return note_text(Note::kTermsDoNotSum, {point, number_text(r.mismatch_value), number_text(r.mismatch_sum)}) + instead;
}

}  // namespace

single single_above(ext v) {
  single s = saturated_single(v);
  // Compared in the wider type, where the part lost in the conversion still shows: 1 + 2^-30
  // becomes 1, which is below it, and steps up to 1 + 2^-23. A value that a single holds exactly
  // comes back unchanged.
  if (wide(s) < v) s = std::nextafter(s, std::numeric_limits<single>::infinity());
  return s;
}

BoundedExact bounded_exact(RunState& run, const ObjectiveTerms& terms, unsigned threads, const std::atomic<bool>* stop,
                           const std::function<void(const SeparableProgress&)>& progress) {
  const SeparableResult r = bounded_vertex_search(separable_problem(run, terms), threads, stop, progress);
  BoundedExact b;
  b.evaluations = r.evaluations;
  b.vertices = r.vertices;
  if (r.outcome == SeparableOutcome::kNotConvex || r.outcome == SeparableOutcome::kTermsDoNotSum) {
    b.outcome = BoundedExact::Outcome::kRefused;
    b.refusal = refusal_of(r, run.M);
    return b;
  }
  // A stop is a flag beside the outcome, since it can come before or after the first vertex: the
  // next line then leaves kNoVertex, or the answer is the best vertex so far.
  b.stopped = r.outcome == SeparableOutcome::kStopped;
  if (!r.found) return b;
  b.outcome = BoundedExact::Outcome::kAnswer;
  run.OPT_VALUE = r.value;
  run.XOPT.make_room(run.M);
  for (int i = 1; i <= run.M; ++i) run.XOPT(i) = r.point[static_cast<std::size_t>(i - 1)];
  run.OPT_BASIS = r.basis;
  // The values go in by position, so their order must follow the members of BoundedSearchFigures.
  // The second is true only for a search that ran to its end.
  b.figures = {true,
               r.outcome == SeparableOutcome::kComplete,
               r.nodes,
               single_above(r.bound),
               single_above(r.margin),
               single_above(r.gap)};
  return b;
}

}  // namespace cutbox
