#include "search/support_step.h"

#include "base/messages.h"

namespace cutbox {

namespace {

// The four tries shrink a unit step by this factor.
constexpr single kShrink = 4.0f;
constexpr int kTries = 4;
// The doubling gives up beyond this step: the direction counts as unbounded.
constexpr single kLongestStep = 1e15f;
// The bracket is closed to this fraction of its lower end.
constexpr single kRelativeWidth = 0.02f;

}  // namespace

void SUPPORT_STEP(RunState& run, SingleVector& DIRECTION, const SingleVector& X, single RECORD,
                  std::string_view& STATUS_TEXT) {
  SUPPORT_STEP(run, run.objective_link, DIRECTION, X, RECORD, STATUS_TEXT);
}

void SUPPORT_STEP(const RunState& run, ObjectiveLink& link, SingleVector& DIRECTION, const SingleVector& X,
                  single RECORD, std::string_view& STATUS_TEXT) {
  SingleVector TRIAL;
  // f(t): TRIAL(i) = DIRECTION(i) t + X(i) in ext, stored as single.
  const auto f = [&](single t) {
    for (int i = 1; i <= run.M; ++i) TRIAL(i) = to_single(wide(DIRECTION(i)) * wide(t) + wide(X(i)));
    stop_point(run);
    return FUNC_AT(run.N, run.K, link, TRIAL);
  };

  STATUS_TEXT = kSupportFound;
  const single T = to_single(wide(RECORD) + wide(run.DELTA_FUNC));

  single t = 1.0f;
  bool accepted = false;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    if (f(t) <= T) {
      accepted = true;
      break;
    }
    t = to_single(wide(t) / wide(kShrink));
  }
  if (!accepted) {
    STATUS_TEXT = kSupportFail;
    return;
  }

  // f(a) <= T is known; a value equal to T ends the doubling.
  single a = t;
  single b = to_single(wide(2.0f) * wide(t));
  while (!(b > kLongestStep) && f(b) < T) {
    a = b;
    b = to_single(wide(2.0f) * wide(b));
  }

  // A value equal to T counts as inside and moves the lower end.
  while (wide(b) - wide(a) > wide(kRelativeWidth) * wide(a)) {
    const single m = to_single((wide(a) + wide(b)) / wide(2.0f));
    if (f(m) > T)
      b = m;
    else
      a = m;
  }

  for (int i = 1; i <= run.M; ++i) DIRECTION(i) = to_single(wide(DIRECTION(i)) * wide(a));
}

}  // namespace cutbox
