#include "search/vertex_enumeration.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "func/func_at.h"

namespace cutbox {
namespace {

// Candidates handed to a worker at a time: small enough to balance the load,
// large enough that the shared counter costs nothing.
constexpr std::uint64_t kChunk = 1 << 14;

bool better(const BestVertex& a, const BestVertex& b) {
  if (!a.found) return false;
  if (!b.found) return true;
  return a.value > b.value || (a.value == b.value && a.index < b.index);
}

void evaluate_chunk(const VertexProblem& p, std::uint64_t first, std::uint64_t last, ObjectiveLink& link,
                    BestVertex& best) {
  const int M = p.M;
  const std::uint64_t patterns = std::uint64_t{1} << (M - 1);
  SingleVector Y;
  for (std::uint64_t index = first; index < last; ++index) {
    const int b = static_cast<int>(index / patterns) + 1;
    std::uint64_t pattern = index % patterns;
    double rest = p.TOTAL;
    for (int i = 1; i <= M; ++i) {
      if (i == b) continue;
      Y(i) = (pattern & 1) ? p.HI(i) : p.LO(i);
      pattern >>= 1;
      rest = to_double(X(rest) - X(Y(i)));
    }
    ++best.candidates;
    Y(b) = to_single(X(rest));
    if (Y(b) < p.LO(b) || Y(b) > p.HI(b)) continue;
    ++best.vertices;
    const single value = FUNC_AT(M, p.K, link, Y);
    if (!best.found || value > best.value) {
      best.found = true;
      best.value = value;
      best.Y = Y;
      best.basis = static_cast<std::int16_t>(b);
      best.index = index;
    }
  }
}

}  // namespace

std::uint64_t candidate_count(int M) { return M < 1 ? 0 : static_cast<std::uint64_t>(M) << (M - 1); }

BestVertex enumerate_vertices(const VertexProblem& problem, unsigned threads,
                              const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                              const std::atomic<bool>* stop) {
  const std::uint64_t total = candidate_count(problem.M);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, std::max<std::uint64_t>(1, total / kChunk + 1)));

  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> failed{false};
  std::exception_ptr fault;
  std::mutex fault_mutex;
  std::vector<BestVertex> best(threads);

  auto worker = [&](unsigned t) {
    ObjectiveLink link;
    link.user = problem.objective;
    try {
      for (;;) {
        if (failed.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed))) return;
        const std::uint64_t first = next.fetch_add(kChunk, std::memory_order_relaxed);
        if (first >= total) return;
        const std::uint64_t last = std::min(total, first + kChunk);
        evaluate_chunk(problem, first, last, link, best[t]);
        done.fetch_add(last - first, std::memory_order_relaxed);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(fault_mutex);
      if (!fault) fault = std::current_exception();
      failed = true;
    }
  };

  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker, t);
  if (progress) {
    // The calling thread reports the share done while the pool works.
    std::thread own(worker, 0u);
    while (done.load() < total && !failed.load() && !(stop && stop->load())) {
      progress(done.load(), total);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    own.join();
  } else {
    worker(0);
  }
  for (std::thread& t : pool) t.join();
  if (fault) std::rethrow_exception(fault);
  if (progress) progress(done.load(), total);

  BestVertex result;
  for (const BestVertex& b : best) {
    result.vertices += b.vertices;
    result.candidates += b.candidates;
  }
  const std::uint64_t vertices = result.vertices, candidates = result.candidates;
  for (const BestVertex& b : best)
    if (better(b, result)) result = b;
  result.vertices = vertices;
  result.candidates = candidates;
  return result;
}

}  // namespace cutbox
