// Evaluators of the climbs: the values of the points a climb visits, in the
// order it asks for them.  A climb is written as the sequential method, one
// evaluation after the other; it tells its evaluator its course, the points
// it will ask for next as long as no value changes its course, and the
// evaluator decides whether to evaluate them ahead of need.
//
// A course is a value type with `bool next(SingleVector& point)`: the next
// point of the course, false past its end.  It is only a forecast: the
// evaluator hands out a value made ahead of need only for the very point the
// climb asks for, at the place in the course it was made for, so a wrong
// forecast costs evaluations, never a different run.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "base/vectors.h"
#include "search/search_state.h"
#include "search/support_pool.h"

namespace cutbox {

// Evaluates each point when it is asked for, through run.FUNC_AT, behind a
// stop point of the search.
class InTurnEvaluator {
 public:
  explicit InTurnEvaluator(RunState& run) : run_(run) {}
  template <class MakeCourse>
  void expect(const MakeCourse& /*make_course*/) {}
  single value(const SingleVector& Y) {
    stop_point(run_);
    return run_.FUNC_AT(Y);
  }

 private:
  RunState& run_;
};

// Evaluates the course ahead of need on the threads of run.support_pool, in
// batches of evaluations_ahead(run) points (search/support_pool.h), and
// hands the values out in the course's order, as FUNC_AT would have left
// them.  A new course (expect) drops what is left of the batch; so does a
// value whose evaluation left the objective's link off its start, after
// which the points go in turn until the link is back at its start.
template <class Course>
class AheadEvaluator {
 public:
  explicit AheadEvaluator(RunState& run) : run_(run) {}

  // `make_course()` is the climb's course from here.
  template <class MakeCourse>
  void expect(const MakeCourse& make_course) {
    course_.emplace(make_course());
    count_ = taken_ = valued_ = 0;
  }

  single value(const SingleVector& Y) {
    if (taken_ == count_) pull(1);
    if (taken_ == count_ || !same(points_[at(taken_)], Y)) {
      // Off the course: the rest is evaluated in turn.
      course_.reset();
      count_ = taken_ = valued_ = 0;
      return in_turn(Y);
    }
    if (taken_ == valued_) evaluate_from(taken_);
    if (taken_ == valued_) {  // a batch of one
      ++taken_;
      ++valued_;
      return in_turn(Y);
    }
    const single v = take_ahead(run_, results_[at(taken_++)]);
    // The next evaluation would start where this one left the supplier.
    if (run_.objective_link.ARG_CURSOR != 0) valued_ = taken_;
    return v;
  }

 private:
  static constexpr int kMost = kMaxVariables + 1;
  static std::size_t at(int n) { return static_cast<std::size_t>(n); }

  bool same(const SingleVector& a, const SingleVector& b) const {
    for (int i = 1; i <= run_.M; ++i)
      if (std::bit_cast<std::uint32_t>(a(i)) != std::bit_cast<std::uint32_t>(b(i))) return false;
    return true;
  }

  // Up to `up_to` points of the course not yet taken, pulled from it.
  void pull(int up_to) {
    while (course_ && count_ - taken_ < up_to && count_ < kMost) {
      if (!course_->next(points_[at(count_)])) {
        course_.reset();
        break;
      }
      ++count_;
    }
  }

  // The points from `first` on, as many as evaluations_ahead allows, at
  // once; one alone is left to be evaluated in turn.
  void evaluate_from(int first) {
    // The points not yet taken go to the front.
    for (int n = first; n < count_; ++n) points_[at(n - first)] = points_[at(n)];
    count_ -= first;
    taken_ = valued_ = 0;
    const int ahead = evaluations_ahead(run_);
    pull(ahead);
    const int batch = std::min(ahead, count_);
    if (batch < 2) return;
    evaluate_ahead(run_, points_.data(), batch, results_.data());
    valued_ = batch;
  }

  single in_turn(const SingleVector& Y) {
    stop_point(run_);
    return run_.FUNC_AT(Y);
  }

  RunState& run_;
  std::optional<Course> course_;
  std::array<SingleVector, kMost> points_;  // pulled from the course: [0, count_)
  std::array<AheadEvaluation, kMost> results_;
  int count_ = 0;   // points pulled
  int taken_ = 0;   // of them, handed out
  int valued_ = 0;  // of them, with a value made ahead of need
};

// Runs `climb(evaluator)` with the evaluator the run calls for: ahead of
// need once the support steps have threads and the objective is worth it.
template <class Course, class Climb>
void with_climb_evaluator(RunState& run, const Climb& climb) {
  if (threads_ahead(run) > 1) {
    AheadEvaluator<Course> evaluator(run);
    climb(evaluator);
  } else {
    InTurnEvaluator evaluator(run);
    climb(evaluator);
  }
}

}  // namespace cutbox
