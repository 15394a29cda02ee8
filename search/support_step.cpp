#include "search/support_step.h"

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

// The point is called X here, which hides the widening helper: it is spelled
// cutbox::X throughout.
void SUPPORT_STEP(RunState& run, SingleVector& DIRECTION, const SingleVector& X, single RECORD,
                  std::string_view& STATUS_TEXT) {
  SingleVector TRIAL;
  // f(t): TRIAL(i) = DIRECTION(i) t + X(i) in ext, stored as single.
  const auto f = [&](single t) {
    for (int i = 1; i <= run.M; ++i) TRIAL(i) = to_single(cutbox::X(DIRECTION(i)) * cutbox::X(t) + cutbox::X(X(i)));
    return run.FUNC_AT(TRIAL);
  };

  STATUS_TEXT = "    ";
  const single T = to_single(cutbox::X(RECORD) + cutbox::X(run.DELTA_FUNC));

  single t = 1.0f;
  bool accepted = false;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    if (f(t) <= T) {
      accepted = true;
      break;
    }
    t = to_single(cutbox::X(t) / cutbox::X(kShrink));
  }
  if (!accepted) {
    STATUS_TEXT = "FAIL";
    return;
  }

  // f(a) <= T is known; a value equal to T ends the doubling.
  single a = t;
  single b = to_single(cutbox::X(2.0f) * cutbox::X(t));
  while (!(cutbox::X(b) > cutbox::X(kLongestStep)) && f(b) < T) {
    a = b;
    b = to_single(cutbox::X(2.0f) * cutbox::X(b));
  }

  // A value equal to T counts as inside and moves the lower end.
  while (cutbox::X(b) - cutbox::X(a) > cutbox::X(kRelativeWidth) * cutbox::X(a)) {
    const single m = to_single((cutbox::X(a) + cutbox::X(b)) / cutbox::X(2.0f));
    if (f(m) > T)
      b = m;
    else
      a = m;
  }

  for (int i = 1; i <= run.M; ++i) DIRECTION(i) = to_single(cutbox::X(DIRECTION(i)) * cutbox::X(a));
}

}  // namespace cutbox
