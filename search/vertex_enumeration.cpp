#include "search/vertex_enumeration.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

// Candidate number `index` with closing coordinate b is a vertex: evaluate it
// and keep it when it is better, ties going to the smaller number.
inline void offer(const VertexProblem& p, ObjectiveLink& link, BestVertex& best, std::uint64_t index, int b,
                  SingleVector& Y, double rest) {
  Y(b) = to_single(X(rest));
  if (Y(b) < p.LO(b) || Y(b) > p.HI(b)) return;
  ++best.vertices;
  const single value = FUNC_AT(p.M, p.K, link, Y);
  if (!best.found || value > best.value || (value == best.value && index < best.index)) {
    best.found = true;
    best.value = value;
    best.Y = Y;
    best.basis = static_cast<std::int16_t>(b);
    best.index = index;
  }
}

// Bits of a pattern that one chunk runs through when M - 1 >= kChunkBits.
constexpr int kChunkBits = 14;

void evaluate_chunk(const VertexProblem& p, std::uint64_t first, std::uint64_t last, ObjectiveLink& link,
                    BestVertex& best_of_thread) {
  // A local copy: the threads' results lie side by side, and a store per
  // candidate into a shared cache line would slow every thread down.
  BestVertex best = best_of_thread;
  const int M = p.M;
  const std::uint64_t patterns = std::uint64_t{1} << (M - 1);
  SingleVector Y;
  best.candidates += last - first;
  if (M - 1 >= kChunkBits && first % (std::uint64_t{1} << kChunkBits) == 0 &&
      last - first == (std::uint64_t{1} << kChunkBits)) {
    // The chunk is one closing coordinate b with the first kChunkBits other
    // coordinates running through every choice and the rest fixed.  Visiting
    // the patterns with the last of the varying coordinates changing fastest,
    // each candidate repeats only the subtractions from the first coordinate
    // that changed: the same partial sums, in the same order, as summing every
    // candidate from TOTAL.
    const int b = static_cast<int>(first / patterns) + 1;
    const std::uint64_t fixed = first % patterns;
    int order[kMaxVariables];  // order[k]: the k-th coordinate other than b, k = 0..M-2
    for (int i = 1, k = 0; i <= M; ++i)
      if (i != b) order[k++] = i;
    double partial[kMaxVariables + 1];  // partial[k]: after subtracting order[0..k-1]
    partial[0] = p.TOTAL;
    for (int k = kChunkBits; k < M - 1; ++k) {
      const int i = order[k];
      Y(i) = ((fixed >> k) & 1) ? p.HI(i) : p.LO(i);
    }
    const std::uint64_t count = std::uint64_t{1} << kChunkBits;
    int changed_from = 0;  // the first varying coordinate whose choice changed
    for (std::uint64_t r = 0; r < count; ++r) {
      // Bit j of r chooses coordinate order[kChunkBits - 1 - j].
      std::uint64_t pattern = fixed;
      for (int j = 0; j < kChunkBits; ++j)
        if ((r >> j) & 1) pattern |= std::uint64_t{1} << (kChunkBits - 1 - j);
      for (int k = changed_from; k < kChunkBits; ++k) {
        const int i = order[k];
        Y(i) = ((pattern >> k) & 1) ? p.HI(i) : p.LO(i);
        partial[k + 1] = to_double(X(partial[k]) - X(Y(i)));
      }
      double rest = partial[kChunkBits];
      for (int k = kChunkBits; k < M - 1; ++k) rest = to_double(X(rest) - X(Y(order[k])));
      offer(p, link, best, (static_cast<std::uint64_t>(b) - 1) * patterns + pattern, b, Y, rest);
      // r + 1 flips the trailing ones of r and the zero above them: bits
      // 0..t of r, which choose coordinates order[kChunkBits - 1 - t .. kChunkBits - 1].
      int t = 0;
      while ((r >> t) & 1) ++t;
      changed_from = kChunkBits - 1 - t;
    }
  } else {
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
      offer(p, link, best, index, b, Y, rest);
    }
  }
  best_of_thread = best;
}

}  // namespace

VertexProblem vertex_problem(const RunState& run) {
  VertexProblem problem;
  problem.M = run.M;
  problem.LO = run.XMIN;
  problem.HI = run.XMAX;
  problem.K = run.K;
  problem.TOTAL = run.A;
  problem.objective = run.func.user;  // the same objective as the run's own evaluations
  return problem;
}

single candidate_share(std::uint64_t done, std::uint64_t total) {
  return total == 0 ? single{100} : to_single(static_cast<ext>(done) * 100 / static_cast<ext>(total));
}

std::uint64_t candidate_count(int M) { return M < 1 ? 0 : static_cast<std::uint64_t>(M) << (M - 1); }

BestVertex enumerate_vertices(const VertexProblem& problem, unsigned threads,
                              const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                              const std::atomic<bool>* stop, const ThreadStarter& start_thread) {
  const std::uint64_t total = candidate_count(problem.M);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, std::max<std::uint64_t>(1, total / kChunk + 1)));

  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> failed{false};
  std::exception_ptr fault;
  std::mutex fault_mutex;
  // The first fault of any thread stands; the others see `failed` and end.
  const auto keep_fault = [&] {
    const std::lock_guard<std::mutex> lock(fault_mutex);
    if (!fault) fault = std::current_exception();
    failed = true;
  };
  // One per thread that may work, the calling thread's last.
  std::vector<BestVertex> best(threads + 1);

  // `between` runs after each chunk, in the working thread.
  const auto work = [&](unsigned t, const std::function<void()>& between) {
    try {
      ObjectiveLink link;
      link.user = problem.objective;
      for (;;) {
        if (failed.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed))) return;
        const std::uint64_t first = next.fetch_add(kChunk, std::memory_order_relaxed);
        if (first >= total) return;
        const std::uint64_t last = std::min(total, first + kChunk);
        evaluate_chunk(problem, first, last, link, best[t]);
        done.fetch_add(last - first, std::memory_order_relaxed);
        if (between) between();
      }
    } catch (...) {
      keep_fault();
    }
  };

  // Each worker says when it ends, so that the progress loop does not sleep
  // past the end of a short enumeration.
  std::mutex end_mutex;
  std::condition_variable ended;
  unsigned running = 0;
  const auto counted_work = [&](unsigned t) {
    work(t, {});
    const std::lock_guard<std::mutex> lock(end_mutex);
    --running;
    ended.notify_all();
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  // Whatever happens below, no thread outlives this call.
  struct Joiner {
    std::vector<std::thread>& pool;
    std::atomic<bool>& failed;
    ~Joiner() {
      for (std::thread& t : pool)
        if (t.joinable()) {
          failed = true;
          t.join();
        }
    }
  } joiner{pool, failed};

  // With a progress callback every worker is a thread of its own and the
  // calling thread reports; without one the calling thread is a worker too.
  const unsigned wanted = progress ? threads : threads - 1;
  for (unsigned t = 0; t < wanted; ++t) {
    {
      const std::lock_guard<std::mutex> lock(end_mutex);
      ++running;
    }
    try {
      std::function<void()> task = [&counted_work, t] { counted_work(t); };
      pool.push_back(start_thread ? start_thread(std::move(task)) : std::thread(std::move(task)));
    } catch (...) {
      // No more threads (a process limit, no memory for a stack): the ones
      // started share the work.
      const std::lock_guard<std::mutex> lock(end_mutex);
      --running;
      break;
    }
  }

  try {
    if (progress && !pool.empty()) {
      std::unique_lock<std::mutex> lock(end_mutex);
      for (;;) {
        lock.unlock();
        progress(done.load(), total);
        lock.lock();
        if (ended.wait_for(lock, std::chrono::milliseconds(40), [&] { return running == 0; })) break;
      }
    } else if (progress) {
      // Alone: the calling thread works and reports between its chunks.
      progress(done.load(), total);
      auto last_report = std::chrono::steady_clock::now();
      work(threads, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_report < std::chrono::milliseconds(40)) return;
        last_report = now;
        progress(done.load(), total);
      });
    } else {
      work(threads, {});
    }
  } catch (...) {
    keep_fault();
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
