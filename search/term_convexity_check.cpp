#include "search/term_convexity_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/messages.h"
#include "search/convexity_check.h"

namespace cutbox {
namespace {

struct Sample {
  single x = 0;
  single t = 0;
};

// The chord of a and b at x.
ext chord(const Sample& a, const Sample& b, ext x) {
  return wide(a.t) + (wide(b.t) - wide(a.t)) * (x - wide(a.x)) / (wide(b.x) - wide(a.x));
}

bool above_chord(const Sample& a, const Sample& m, const Sample& b) {
  return wide(m.t) - chord(a, b, wide(m.x)) > rounding_allowance(a.t, b.t, m.t);
}

// Below the convex function sampled at s on [s.front().x, s.back().x].
ext floor_of(const std::vector<Sample>& s) {
  ext least = std::numeric_limits<ext>::infinity(), largest = 0;
  for (const Sample& p : s) {
    least = std::min(least, wide(p.t));
    largest = std::max(largest, std::fabs(wide(p.t)));
  }
  const std::size_t n = s.size();
  if (n < 4) return least - largest;  // too few samples to extend a chord: a generous floor
  for (std::size_t k = 0; k + 1 < n; ++k) {
    // On [s(k), s(k+1)]: above the extension of the chord on the left,
    // s(k-1) s(k), and of the one on the right, s(k+1) s(k+2).  Below their
    // maximum lies only what is below both at the ends or where they cross.
    const bool left = k >= 1, right = k + 2 < n;
    const auto low_at = [&](ext x) {
      ext v = -std::numeric_limits<ext>::infinity();
      if (left) v = std::max(v, chord(s[k - 1], s[k], x));
      if (right) v = std::max(v, chord(s[k + 1], s[k + 2], x));
      return v;
    };
    least = std::min({least, low_at(wide(s[k].x)), low_at(wide(s[k + 1].x))});
    if (left && right) {
      const ext slope_l = (wide(s[k].t) - wide(s[k - 1].t)) / (wide(s[k].x) - wide(s[k - 1].x));
      const ext slope_r = (wide(s[k + 2].t) - wide(s[k + 1].t)) / (wide(s[k + 2].x) - wide(s[k + 1].x));
      if (slope_l != slope_r) {
        const ext x = (wide(s[k + 1].t) - wide(s[k].t) + slope_l * wide(s[k].x) - slope_r * wide(s[k + 1].x)) /
                      (slope_l - slope_r);
        if (x > wide(s[k].x) && x < wide(s[k + 1].x)) least = std::min(least, low_at(x));
      }
    }
  }
  // The samples' own rounding.
  return least - rounding_allowance(static_cast<single>(least), static_cast<single>(largest), 0);
}

}  // namespace

single term_at(const ObjectiveTerms& terms, int n, int i, single x) {
  return within_module(Module::kFunc, [&] { return to_single(wide(terms.function(n, i, x, terms.context))); });
}

TermConvexity check_term_convexity(const ObjectiveTerms& terms, std::span<const single> XL,
                                   std::span<const single> XH) {
  TermConvexity check;
  const int n = static_cast<int>(XL.size());
  check.floor.resize(XL.size());
  std::vector<Sample> s;
  for (int i = 1; i <= n; ++i) {
    const single lo = std::min(XL[static_cast<std::size_t>(i - 1)], XH[static_cast<std::size_t>(i - 1)]);
    const single hi = std::max(XL[static_cast<std::size_t>(i - 1)], XH[static_cast<std::size_t>(i - 1)]);
    s.clear();
    for (int k = 0; k <= kTermSegments; ++k) {
      const single x = k == kTermSegments ? hi : to_single(wide(lo) + (wide(hi) - wide(lo)) * k / kTermSegments);
      if (!s.empty() && !(x > s.back().x)) continue;  // a narrow interval: fewer distinct samples
      s.push_back({x, term_at(terms, n, i, x)});
      ++check.evaluations;
    }
    check.floor[static_cast<std::size_t>(i - 1)] = floor_of(s);
    if (!check.convex) continue;
    const auto fail = [&](const Sample& a, const Sample& m, const Sample& b) {
      check.convex = false;
      check.term = i;
      check.a = a.x, check.m = m.x, check.b = b.x;
      check.value_a = a.t, check.value_m = m.t, check.value_b = b.t;
    };
    for (std::size_t k = 1; k + 1 < s.size() && check.convex; ++k)
      if (above_chord(s[k - 1], s[k], s[k + 1])) fail(s[k - 1], s[k], s[k + 1]);
    for (std::size_t k = 1; k + 1 < s.size() && check.convex; ++k)
      if (above_chord(s.front(), s[k], s.back())) fail(s.front(), s[k], s.back());
  }
  return check;
}

}  // namespace cutbox
