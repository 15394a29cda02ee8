#include "search/separable_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>

#include "base/messages.h"
#include "search/secant_bound.h"
#include "search/term_sum_check.h"

namespace cutbox {
namespace {

// Any fixed value would do: the same points on every run.
constexpr std::uint64_t kSampleSeedForSums = 0x9E6C63D0676A9A99ULL;

struct Node {
  ext priority = 0;  // the parent's bound: above every vertex of the node
  std::uint64_t sequence = 0;
  ClosingInterval closing;
  bool point_evaluated = false;  // the vertex its maximum names is its parent's, evaluated
  std::vector<Place> place;
};

// The heap's order: the greatest bound first, the older node on a tie.
struct Lower {
  bool operator()(const Node& a, const Node& b) const {
    return a.priority < b.priority || (a.priority == b.priority && a.sequence > b.sequence);
  }
};

struct Vertex {
  bool found = false;
  single value = 0;
  std::int16_t b = 0;
  std::vector<Place> place;  // the other coordinates' ends
  std::vector<single> Y;
};

// `a` comes before `b` in the enumeration order: the smaller closing
// coordinate, then the smaller pattern, whose highest bit is the last of the
// other coordinates.
bool earlier(const Vertex& a, const Vertex& b) {
  if (a.b != b.b) return a.b < b.b;
  for (std::size_t e = a.place.size(); e-- > 0;) {
    if (static_cast<int>(e) + 1 == a.b || a.place[e] == b.place[e]) continue;
    return a.place[e] == Place::kLow;
  }
  return false;
}

// splitmix64, for the points of the sum check.
class PointSource {
 public:
  explicit PointSource(std::uint64_t seed) : state_(seed) {}
  ext uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return wide(static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-53);
  }

 private:
  std::uint64_t state_;
};

class Search {
 public:
  Search(const SeparableProblem& p, const SecantProblem& s, ext margin, const std::atomic<bool>* stop,
         const std::function<void(const SeparableProgress&)>& progress)
      : p_(p), s_(s), margin_(margin), stop_(stop), progress_(progress) {
    const std::size_t node_bytes = sizeof(Node) + static_cast<std::size_t>(p.M) * sizeof(Place);
    cap_ = p.open_node_cap != 0 ? p.open_node_cap : std::max<std::size_t>(1024, kOpenNodeBytes / node_bytes);
  }

  void run(unsigned threads, SeparableResult& result) {
    Node root;
    root.place.assign(static_cast<std::size_t>(p_.M), Place::kFree);
    root.priority = std::numeric_limits<ext>::infinity();
    open_.push_back(std::move(root));
    // The first report, before any node: nothing found, nothing bounded yet.
    if (progress_) progress_(SeparableProgress{false, 0, std::numeric_limits<ext>::infinity(), 0, 0});

    std::vector<std::thread> pool;
    struct Joiner {
      std::vector<std::thread>& pool;
      ~Joiner() {
        for (std::thread& t : pool)
          if (t.joinable()) t.join();
      }
    } joiner{pool};
    for (unsigned t = 1; t < threads; ++t) {
      try {
        pool.emplace_back([this] { work(false); });
      } catch (...) {
        break;  // no more threads: those started share the work
      }
    }
    work(true);
    for (std::thread& t : pool) t.join();
    if (fault_) std::rethrow_exception(fault_);

    result.nodes = nodes_;
    result.vertices = vertices_;
    result.evaluations += vertices_;
    result.term_evaluations += term_evaluations_;
    result.depth_first = depth_first_;
    if (mismatch_) {
      result.outcome = SeparableOutcome::kTermsDoNotSum;
      result.mismatch_x = mismatch_x_;
      result.mismatch_value = mismatch_value_;
      result.mismatch_sum = mismatch_sum_;
      return;
    }
    ext open_bound = -std::numeric_limits<ext>::infinity();
    for (const Node& n : open_) open_bound = std::max(open_bound, n.priority);
    result.outcome = open_.empty() ? SeparableOutcome::kComplete : SeparableOutcome::kStopped;
    result.found = best_.found;
    result.margin = margin_;
    if (!best_.found) {
      if (result.outcome == SeparableOutcome::kComplete) result.outcome = SeparableOutcome::kEmpty;
      result.bound = open_bound;
      return;
    }
    result.value = best_.value;
    result.point = best_.Y;
    result.basis = best_.b;
    if (p_.M <= 58) {
      std::uint64_t pattern = 0;
      for (int i = p_.M, k = p_.M - 2; i >= 1; --i) {
        if (i == best_.b) continue;
        if (best_.place[static_cast<std::size_t>(i - 1)] == Place::kHigh) pattern |= std::uint64_t{1} << k;
        --k;
      }
      result.index = (static_cast<std::uint64_t>(best_.b - 1) << (p_.M - 1)) + pattern;
    }
    result.bound = std::max({wide(best_.value), pruned_bound_, open_bound});
    result.gap = result.bound - wide(best_.value);
  }

 private:
  // Each worker's own: the objective's link and the buffers of one node.
  struct Worker {
    ObjectiveLink link;
    SecantMax max;
    Vertex vertex;
    std::vector<ext> terms;
    std::vector<Node> children, held;
  };

  bool stopping() const {
    return failed_ || evaluation_stopped_ || (stop_ != nullptr && stop_->load(std::memory_order_relaxed));
  }

  // No vertex of a node bounded by `bound` can win (under the lock).
  bool prunable(ext bound) const {
    if (!best_.found) return false;
    if (p_.faithful) return bound + margin_ < wide(best_.value);
    return bound <= std::max(wide(best_.value), best_terms_);
  }

  // The calling thread is a worker too, and the one that reports.
  void work(bool reports) {
    auto last_report = std::chrono::steady_clock::now();
    Worker w;
    w.link.user = p_.objective;
    w.terms.resize(static_cast<std::size_t>(p_.M));
    try {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        changed_.wait(lock, [&] { return !open_.empty() || busy_ == 0 || stopping(); });
        if (stopping() || open_.empty()) break;
        std::pop_heap(open_.begin(), open_.end(), Lower{});
        w.held.push_back(std::move(open_.back()));
        open_.pop_back();
        ++busy_;
        while (!w.held.empty()) {
          Node node = std::move(w.held.back());
          w.held.pop_back();
          if (stopping()) {
            keep(std::move(node));
            continue;
          }
          lock.unlock();
          w.children.clear();
          try {
            process(w, node);
          } catch (const EvaluationStopped&) {
            // The stop ended an evaluation of the node: it stays open, as a
            // stop before it leaves it, and its bound with it.
            lock.lock();
            evaluation_stopped_ = true;
            keep(std::move(node));
            continue;
          }
          lock.lock();
          for (Node& child : w.children) {
            child.sequence = sequence_++;
            if (open_.size() < cap_) {
              keep(std::move(child));
            } else {
              depth_first_ = true;
              w.held.push_back(std::move(child));
            }
          }
          changed_.notify_all();
          if (reports && progress_) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_report >= std::chrono::milliseconds(40)) {
              last_report = now;
              SeparableProgress at{best_.found, best_.value, open_bound(), nodes_, vertices_};
              for (const Node& n : w.held) at.bound = std::max(at.bound, n.priority);
              lock.unlock();
              progress_(at);
              lock.lock();
            }
          }
        }
        --busy_;
        changed_.notify_all();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> guard(mutex_);
      if (!fault_) fault_ = std::current_exception();
      failed_ = true;
      changed_.notify_all();
    }
  }

  // The greatest bound of the open nodes (under the lock), and of those
  // pruned: the bound proven so far, beside the best value.
  ext open_bound() const {
    ext bound = pruned_bound_;
    if (!open_.empty()) bound = std::max(bound, open_.front().priority);
    return bound;
  }

  void keep(Node&& node) {
    open_.push_back(std::move(node));
    std::push_heap(open_.begin(), open_.end(), Lower{});
  }

  bool prunable_now(ext bound) {
    const std::lock_guard<std::mutex> guard(mutex_);
    ++nodes_;
    if (!prunable(bound)) return false;
    pruned_bound_ = std::max(pruned_bound_, bound);
    return true;
  }

  void process(Worker& w, const Node& node) {
    secant_max(s_, node.place, node.closing, w.max);
    if (!w.max.feasible) {
      const std::lock_guard<std::mutex> guard(mutex_);
      ++nodes_;
      return;
    }
    const ext bound = w.max.bound;
    if (prunable_now(bound)) return;
    const int f = w.max.stop;
    const int b = node.closing.b;
    if (f == 0) return;  // nothing free and no closing coordinate: no vertex
    if ((b == 0 || f == b) && !node.point_evaluated) {
      if (evaluate(w, node, f)) return;
      const std::lock_guard<std::mutex> guard(mutex_);
      if (prunable(bound)) {
        pruned_bound_ = std::max(pruned_bound_, bound);
        return;
      }
    }
    const auto child = [&](const Node& from) {
      w.children.push_back(from);
      w.children.back().priority = bound;
      w.children.back().point_evaluated = false;
      return &w.children.back();
    };
    const auto on_ends = [&](int i) {
      child(node)->place[static_cast<std::size_t>(i - 1)] = Place::kLow;
      child(node)->place[static_cast<std::size_t>(i - 1)] = Place::kHigh;
    };
    if (b == 0) {
      Node* closing = child(node);
      const std::size_t e = static_cast<std::size_t>(f - 1);
      closing->closing = {f, wide(p_.LO[e]), wide(p_.HI[e]), s_.value_lo[e], s_.value_hi[e]};
      closing->point_evaluated = true;
      on_ends(f);
      return;
    }
    if (f != b) {
      on_ends(f);
      return;
    }
    // Every other coordinate fixed: the node's one vertex is evaluated.
    bool free = false;
    for (int i = 1; i <= p_.M && !free; ++i)
      free = i != b && node.place[static_cast<std::size_t>(i - 1)] == Place::kFree;
    if (!free) return;
    // The maximum stops in the closing coordinate: split its interval there,
    // at a point whose unscaled value is a single.
    const std::size_t e = static_cast<std::size_t>(b - 1);
    const single x_split = within_module(Module::kMain, [&] { return to_single(w.max.stop_value / wide(p_.K[e])); });
    const ext split = wide(x_split) * wide(p_.K[e]);  // exact: 48 bits
    if (split > node.closing.lo && split < node.closing.hi) {
      const ext t = wide(term_at(p_.terms, p_.M, b, x_split));
      {
        const std::lock_guard<std::mutex> guard(mutex_);
        ++term_evaluations_;
      }
      child(node)->closing = {b, node.closing.lo, split, node.closing.value_lo, t};
      child(node)->closing = {b, split, node.closing.hi, t, node.closing.value_hi};
      return;
    }
    // The maximum is a vertex: another free coordinate on its two ends, the
    // one whose slope is nearest the closing one's.
    int nearest = 0;
    ext distance = std::numeric_limits<ext>::infinity();
    const ext slope = node.closing.slope();
    for (int i = 1; i <= p_.M; ++i) {
      if (i == b || node.place[static_cast<std::size_t>(i - 1)] != Place::kFree) continue;
      const ext d = std::fabs(s_.slope[static_cast<std::size_t>(i - 1)] - slope);
      if (d < distance) {
        distance = d;
        nearest = i;
      }
    }
    on_ends(nearest);
  }

  // The vertex of node's maximum with closing coordinate b, in the
  // enumeration's arithmetic; true when the search is to end.
  bool evaluate(Worker& w, const Node& node, int b) {
    Vertex& v = w.vertex;
    v.b = static_cast<std::int16_t>(b);
    v.place = w.max.place;
    v.Y.resize(static_cast<std::size_t>(p_.M));
    double rest = p_.TOTAL;
    within_module(Module::kMain, [&] {
      for (int i = 1; i <= p_.M; ++i) {
        const std::size_t e = static_cast<std::size_t>(i - 1);
        if (i == b) continue;
        if (v.place[e] != Place::kHigh) v.place[e] = Place::kLow;
        v.Y[e] = v.place[e] == Place::kHigh ? p_.HI[e] : p_.LO[e];
        rest = to_double(wide(rest) - wide(v.Y[e]));
      }
      v.Y[static_cast<std::size_t>(b - 1)] = to_single(wide(rest));
    });
    v.place[static_cast<std::size_t>(b - 1)] = Place::kFree;
    const std::size_t eb = static_cast<std::size_t>(b - 1);
    const single closing_value = v.Y[eb];
    if (closing_value < p_.LO[eb] || closing_value > p_.HI[eb]) return false;  // no vertex
    if (node.closing.b == b && (wide(closing_value) < node.closing.lo || wide(closing_value) > node.closing.hi))
      return false;  // another node's

    v.value = value_at(w, v.Y);
    const single xb =
        within_module(Module::kMain, [&] { return to_single(quotient(wide(closing_value), wide(p_.K[eb]))); });
    for (int i = 1; i <= p_.M; ++i) {
      const std::size_t e = static_cast<std::size_t>(i - 1);
      w.terms[e] = i == b ? wide(term_at(p_.terms, p_.M, b, xb))
                          : (v.place[e] == Place::kHigh ? s_.value_hi[e] : s_.value_lo[e]);
    }
    const bool sums = terms_sum_to(v.value, w.terms);
    const std::lock_guard<std::mutex> guard(mutex_);
    ++vertices_;
    ++term_evaluations_;
    if (!sums) {
      if (!mismatch_) {
        mismatch_ = true;
        mismatch_value_ = v.value;
        mismatch_sum_ = std::accumulate(w.terms.begin(), w.terms.end(), ext{0});
        mismatch_x_.resize(static_cast<std::size_t>(p_.M));
        for (int i = 1; i <= p_.M; ++i) {
          const std::size_t e = static_cast<std::size_t>(i - 1);
          mismatch_x_[e] = i == b ? xb : (v.place[e] == Place::kHigh ? s_.XH[e] : s_.XL[e]);
        }
      }
      failed_ = true;
      changed_.notify_all();
      return true;
    }
    best_terms_ = std::max(best_terms_, std::accumulate(w.terms.begin(), w.terms.end(), ext{0}));
    if (replaces_best(best_.found, v.value, best_.value, best_.found && earlier(v, best_))) {
      best_ = v;
      best_.found = true;
    }
    return false;
  }

  // The objective at the scaled vertex Y, as FUNC_AT gives it.
  single value_at(Worker& w, const std::vector<single>& Y) {
    return FUNC_AT(p_.M, SingleView(std::span<const single>(p_.K)), w.link, SingleView(std::span<const single>(Y)));
  }

  const SeparableProblem& p_;
  const SecantProblem& s_;
  const ext margin_;
  const std::atomic<bool>* stop_;
  const std::function<void(const SeparableProgress&)>& progress_;
  std::size_t cap_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Node> open_;  // a heap by Lower
  unsigned busy_ = 0;
  std::uint64_t sequence_ = 1;
  Vertex best_;
  ext best_terms_ = -std::numeric_limits<ext>::infinity();  // the greatest term sum evaluated
  ext pruned_bound_ = -std::numeric_limits<ext>::infinity();
  std::uint64_t nodes_ = 0, vertices_ = 0, term_evaluations_ = 0;
  bool depth_first_ = false;
  bool failed_ = false;
  bool evaluation_stopped_ = false;  // an evaluation ended by the stop (under the lock)
  std::exception_ptr fault_;
  bool mismatch_ = false;
  std::vector<single> mismatch_x_;
  single mismatch_value_ = 0;
  ext mismatch_sum_ = 0;
};

// The objective at a point of the problem's own coordinates: FUNC_AT's
// unscaling by 1 hands it over as it is.
single objective_at(const SeparableProblem& p, ObjectiveLink& link, const std::vector<single>& unit,
                    const std::vector<single>& x) {
  return FUNC_AT(p.M, SingleView(std::span<const single>(unit)), link, SingleView(std::span<const single>(x)));
}

SeparableProblem separable_problem(int M, SingleView LO, SingleView HI, SingleView K, single TOTAL,
                                   const UserObjective& objective, const ObjectiveTerms& terms) {
  SeparableProblem p;
  p.M = static_cast<std::int16_t>(M);
  for (int i = 1; i <= M; ++i) {
    p.LO.push_back(LO(i));
    p.HI.push_back(HI(i));
    p.K.push_back(K(i));
  }
  p.TOTAL = TOTAL;
  p.terms = terms;
  p.objective = objective;
  p.faithful = M <= kMaxExactVariables;
  return p;
}

}  // namespace

SeparableProblem separable_problem(const VertexProblem& problem, const ObjectiveTerms& terms) {
  return separable_problem(problem.M, problem.LO, problem.HI, problem.K, problem.TOTAL, problem.objective, terms);
}

SeparableProblem separable_problem(const RunState& run, const ObjectiveTerms& terms) {
  return separable_problem(run.M, run.XMIN, run.XMAX, run.K, run.A, run.objective_link.user, terms);
}

SeparableResult bounded_vertex_search(const SeparableProblem& problem, unsigned threads, const std::atomic<bool>* stop,
                                      const std::function<void(const SeparableProgress&)>& progress) {
  SeparableResult result;
  const int M = problem.M;
  const std::size_t m = static_cast<std::size_t>(M);
  SecantProblem s;
  s.M = M;
  s.TOTAL = problem.TOTAL;
  s.LO = problem.LO;
  s.HI = problem.HI;
  s.K = problem.K;
  s.XL.resize(m);
  s.XH.resize(m);
  within_module(Module::kMain, [&] {
    for (std::size_t e = 0; e < m; ++e) {
      s.XL[e] = to_single(quotient(wide(problem.LO[e]), wide(problem.K[e])));
      s.XH[e] = to_single(quotient(wide(problem.HI[e]), wide(problem.K[e])));
    }
  });

  // A stop asked for beforehand: nothing is evaluated.
  if (stop != nullptr && stop->load()) {
    result.outcome = SeparableOutcome::kStopped;
    result.bound = std::numeric_limits<ext>::infinity();
    return result;
  }
  result.convexity = check_term_convexity(problem.terms, s.XL, s.XH);
  result.term_evaluations = result.convexity.evaluations;
  if (!result.convexity.convex) {
    result.outcome = SeparableOutcome::kNotConvex;
    return result;
  }

  // The terms against the objective at points of the box.
  {
    ObjectiveLink link;
    link.user = problem.objective;
    PointSource source(kSampleSeedForSums);
    const std::vector<single> unit(m, 1);
    std::vector<single> x(m);
    std::vector<ext> t(m);
    for (int n = 0; n < kSumSamples; ++n) {
      for (std::size_t e = 0; e < m; ++e) {
        const ext lo = wide(std::min(s.XL[e], s.XH[e])), hi = wide(std::max(s.XL[e], s.XH[e]));
        x[e] = std::clamp(to_single(lo + source.uniform() * (hi - lo)), std::min(s.XL[e], s.XH[e]),
                          std::max(s.XL[e], s.XH[e]));
        t[e] = wide(term_at(problem.terms, M, static_cast<int>(e) + 1, x[e]));
      }
      result.term_evaluations += m;
      ++result.evaluations;
      const single value = objective_at(problem, link, unit, x);
      if (!terms_sum_to(value, t)) {
        result.outcome = SeparableOutcome::kTermsDoNotSum;
        result.mismatch_x = x;
        result.mismatch_value = value;
        result.mismatch_sum = std::accumulate(t.begin(), t.end(), ext{0});
        return result;
      }
    }
  }

  s.value_lo.resize(m);
  s.value_hi.resize(m);
  s.slope.resize(m);
  std::vector<ext> largest(m);
  ext size = std::fabs(wide(problem.TOTAL)), widest = 0;
  for (std::size_t e = 0; e < m; ++e) {
    const int i = static_cast<int>(e) + 1;
    s.value_lo[e] = wide(term_at(problem.terms, M, i, s.XL[e]));
    s.value_hi[e] = wide(term_at(problem.terms, M, i, s.XH[e]));
    const ext width = wide(problem.HI[e]) - wide(problem.LO[e]);
    s.slope[e] = width > 0 ? (s.value_hi[e] - s.value_lo[e]) / width : ext{0};
    s.steepest = std::max(s.steepest, std::fabs(s.slope[e]));
    largest[e] = std::max({std::fabs(s.value_lo[e]), std::fabs(s.value_hi[e]), std::fabs(result.convexity.floor[e])});
    s.term_rounding = std::max(s.term_rounding, 2 * half_ulp(largest[e]));
    const ext reach = std::max(std::fabs(wide(problem.LO[e])), std::fabs(wide(problem.HI[e])));
    size += reach;
    widest = std::max(widest, reach);
    const ext x_reach = std::max(std::fabs(wide(s.XL[e])), std::fabs(wide(s.XH[e])));
    s.abscissa_error = std::max(s.abscissa_error, 4 * std::fabs(wide(problem.K[e])) * half_ulp(x_reach));
  }
  result.term_evaluations += 2 * m;
  // The closing coordinate: M - 1 subtractions in ext, each rounded to double
  // (2^-53 of a sum below `size`), then one rounding to single (half a unit
  // of its bound at most).
  s.closing_error = static_cast<ext>(M) * 0x1p-53L * size + half_ulp(widest) + 0x1p-149L;
  s.by_slope.resize(m);
  std::iota(s.by_slope.begin(), s.by_slope.end(), 1);
  std::stable_sort(s.by_slope.begin(), s.by_slope.end(), [&](int a, int b) {
    return s.slope[static_cast<std::size_t>(a - 1)] > s.slope[static_cast<std::size_t>(b - 1)];
  });
  // The margin, a hair wide for the ext sums that compare with it.
  const ext margin = sum_margin(largest) * (1 + 0x1p-40L);

  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  Search search(problem, s, margin, stop, progress);
  search.run(threads, result);
  return result;
}

}  // namespace cutbox
