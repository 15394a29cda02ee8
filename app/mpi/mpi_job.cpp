#include "app/mpi_job.h"

#include <mpi.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/interrupt.h"
#include "base/messages.h"
#include "base/notes.h"
#include "checkpoint/checkpoint_file.h"
#include "driver/program_run.h"
#include "driver/run_outcome.h"

namespace cutbox {
namespace {

// The messages between rank 0 and the others, all of 64-bit words.  At the
// start each worker sends kReady (the digest of its objective library, or
// why it has none).  In an enumeration a worker sends kResult (the units of
// its last chunk that it walked whole and their tally, empty for its first;
// then what ended the chunk or kept the worker from it, if anything did:
// the objective's fatal stop or the text of another exception), rank 0
// answers kChunk (the units to walk next; none: the enumeration is over for
// it), and at a stop rank 0 sends one kStop to each worker inside a chunk.
constexpr int kResult = 1, kChunk = 2, kStop = 3, kReady = 4;
// What follows a result's tally.
constexpr std::uint64_t kFatalEnd = 1, kFailedEnd = 2;
// The first word of kReady.
constexpr std::uint64_t kDigestReady = 0, kRefusedReady = 1;
// Chunks per rank: enough that a slow rank does not hold the rest back, few
// enough that a chunk costs far more than its messages.
constexpr std::uint64_t kChunksPerRank = 64;
// How often a waiting rank looks for a message (no rank spins on a core
// that its enumeration needs).
constexpr std::chrono::milliseconds kPoll{2};

using Words = std::vector<std::uint64_t>;

std::uint64_t bits(single v) { return std::bit_cast<std::uint32_t>(v); }
single from_bits(std::uint64_t w) { return std::bit_cast<single>(static_cast<std::uint32_t>(w)); }

void put_spans(Words& w, const std::vector<UnitSpan>& spans) {
  w.push_back(spans.size());
  for (const UnitSpan& s : spans) {
    w.push_back(s.begin);
    w.push_back(s.end);
  }
}

std::vector<UnitSpan> take_spans(const Words& w, std::size_t& at) {
  std::vector<UnitSpan> spans(w.at(at++));
  for (UnitSpan& s : spans) {
    s.begin = w.at(at++);
    s.end = w.at(at++);
  }
  return spans;
}

void put_tally(Words& w, const BestVertex& t, int M) {
  for (const std::uint64_t v :
       {std::uint64_t{t.found}, bits(t.value), t.index, static_cast<std::uint64_t>(t.basis), t.vertices, t.candidates})
    w.push_back(v);
  for (int i = 1; i <= M; ++i) w.push_back(bits(t.point(i)));
}

BestVertex take_tally(const Words& w, std::size_t& at, int M) {
  BestVertex t;
  t.found = w.at(at++) != 0;
  t.value = from_bits(w.at(at++));
  t.index = w.at(at++);
  t.basis = static_cast<std::int16_t>(w.at(at++));
  t.vertices = w.at(at++);
  t.candidates = w.at(at++);
  for (int i = 1; i <= M; ++i) t.point(i) = from_bits(w.at(at++));
  return t;
}

// A text by its length and its bytes, a word each.
void put_text(Words& w, const std::string& text) {
  w.push_back(text.size());
  for (const char c : text) w.push_back(static_cast<unsigned char>(c));
}

void take_text(const Words& w, std::size_t& at, std::string& text) {
  text.resize(w.at(at++));
  for (char& c : text) c = static_cast<char>(w.at(at++));
}

// A fatal stop by its reason, module, detail and origin.
void put_fault(Words& w, const FatalStop& fault) {
  w.push_back(kFatalEnd);
  w.push_back(static_cast<std::uint64_t>(fault.reason));
  w.push_back(static_cast<std::uint64_t>(fault.module));
  put_text(w, fault.detail);
  put_text(w, fault.origin);
}

// An exception of the worker's own that is no fault of the objective.
void put_failure(Words& w, const std::string& what) {
  w.push_back(kFailedEnd);
  put_text(w, what);
}

// How a worker's chunk ended, past its units and tally: nothing, a fatal
// stop or a failure's text.
struct ChunkEnd {
  std::optional<FatalStop> fault;
  std::optional<std::string> failure;
};

ChunkEnd take_end(const Words& w, std::size_t& at) {
  ChunkEnd end;
  if (at == w.size()) return end;
  if (w.at(at++) == kFailedEnd) {
    take_text(w, at, end.failure.emplace());
    return end;
  }
  FatalStop fault{static_cast<StopReason>(w.at(at)), static_cast<Module>(w.at(at + 1)), false};
  at += 2;
  take_text(w, at, fault.detail);
  take_text(w, at, fault.origin);
  end.fault = std::move(fault);
  return end;
}

// The text of the exception being handled.
std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is no std::exception";
  }
}

void send(const Words& w, int to, int tag) {
  MPI_Send(w.data(), static_cast<int>(w.size()), MPI_UINT64_T, to, tag, MPI_COMM_WORLD);
}

Words receive(int from, int tag, int* source = nullptr) {
  MPI_Status status;
  MPI_Probe(from, tag, MPI_COMM_WORLD, &status);
  int count = 0;
  MPI_Get_count(&status, MPI_UINT64_T, &count);
  Words w(static_cast<std::size_t>(count));
  MPI_Recv(w.data(), count, MPI_UINT64_T, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  if (source != nullptr) *source = status.MPI_SOURCE;
  return w;
}

// Ends the whole job with a message: what a rank cannot go on from.
[[noreturn]] void abort_job(int rank, const std::string& why) {
  std::fprintf(stderr, "cutbox: rank %d: %s\n", rank, why.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, outcome_row(RunOutcome::kFatalStop).exit_status);
  std::abort();
}

// The job's problem, as rank 0 tells it: the scaled problem by its bits.
// A header of no words ends the job.
Words header_of(const VertexProblem& p) {
  Words w{static_cast<std::uint64_t>(p.M), bits(p.TOTAL)};
  for (int i = 1; i <= p.M; ++i) {
    w.push_back(bits(p.LO(i)));
    w.push_back(bits(p.HI(i)));
    w.push_back(bits(p.K(i)));
  }
  return w;
}

void broadcast(Words& w) {
  std::uint64_t size = w.size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  w.resize(size);
  MPI_Bcast(w.data(), static_cast<int>(size), MPI_UINT64_T, 0, MPI_COMM_WORLD);
}

// What a rank tells of its objective at the start: the digest of its
// library's file (empty: the objective built in), or why it has none.
Words readiness(const std::string& objective_path, const ObjectivePlugin* plugin, const std::string& load_error) {
  Words w;
  if (objective_path.empty()) {
    w.push_back(kDigestReady);
    put_text(w, "");
  } else if (plugin == nullptr) {
    w.push_back(kRefusedReady);
    put_text(w, note_text(Note::kCannotUseObjective, {objective_path, load_error}));
  } else {
    std::string error;
    const std::string digest = file_digest(plugin->path(), error);
    w.push_back(digest.empty() ? kRefusedReady : kDigestReady);
    put_text(w, digest.empty() ? "cannot read the objective library '" + plugin->path() + "': " + error : digest);
  }
  return w;
}

// The units of `done` within `chunk`: what an enumeration of the chunk
// walked whole.
std::vector<UnitSpan> within(const UnitSpans& done, const std::vector<UnitSpan>& chunk) {
  std::vector<UnitSpan> out;
  for (const UnitSpan& c : chunk)
    for (const UnitSpan& d : done.spans()) {
      const std::uint64_t b = std::max(c.begin, d.begin), e = std::min(c.end, d.end);
      if (b < e) out.push_back({b, e});
    }
  return out;
}

// Every unit but those of `chunk`: the start of an enumeration of the chunk.
UnitSpans all_but(const std::vector<UnitSpan>& chunk, std::uint64_t units) {
  UnitSpans rest;
  std::uint64_t at = 0;
  for (const UnitSpan& c : chunk) {
    rest.add(at, c.begin);
    at = c.end;
  }
  rest.add(at, units);
  return rest;
}

// Enumerates the units of `chunk` alone: the units it walked whole and
// their tally.
std::pair<std::vector<UnitSpan>, BestVertex> enumerate_chunk(
    const VertexProblem& p, unsigned threads, const std::vector<UnitSpan>& chunk,
    const std::function<void(std::uint64_t, std::uint64_t)>& progress, const std::atomic<bool>* stop) {
  EnumerationLedger ledger;
  ledger.start.done = all_but(chunk, unit_count(p.M));
  ledger.period = std::chrono::hours(24);
  EnumerationRecord end;
  ledger.keep = [&](const EnumerationRecord& r) { end = r; };
  const BestVertex tally = enumerate_vertices(p, threads, progress, stop, {}, &ledger);
  return {within(end.done, chunk), tally};
}

}  // namespace

MpiJob::MpiJob(int& argc, char**& argv) {
  int provided = 0;
  // Rank 0 talks to the others from one thread at a time (its own while it
  // tells the problem, its messenger while the units go out).
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  if (provided < MPI_THREAD_SERIALIZED)
    abort_job(rank_, "the MPI library does not allow calls from more than one thread");
}

MpiJob::~MpiJob() {
  if (leader() && size_ > 1) {
    // A run that ended before it asked: the workers' word is taken all the same.
    if (!checked_) static_cast<void>(check_objective({}, nullptr));
    Words end;
    broadcast(end);
  }
  MPI_Finalize();
}

std::string MpiJob::check_objective(const std::string& objective_path, const ObjectivePlugin* plugin) {
  checked_ = true;
  std::string refusal;
  const auto refuse = [&](int rank, const std::string& why) {
    if (refusal.empty()) refusal = note_line("rank " + std::to_string(rank) + ": " + why);
  };
  const Words own = readiness(objective_path, plugin, "");
  std::size_t at = 1;
  std::string digest;
  take_text(own, at, digest);
  if (own[0] == kRefusedReady) refuse(0, digest);
  for (int r = 1; r < size_; ++r) {
    const Words w = receive(r, kReady);
    at = 1;
    std::string text;
    take_text(w, at, text);
    if (w.at(0) == kRefusedReady)
      refuse(r, text);
    else if (text != digest)
      refuse(r, "the objective is not the one rank 0 loaded");
  }
  return refusal;
}

int MpiJob::serve(unsigned threads, const std::string& objective_path, ObjectivePlugin* plugin,
                  const std::string& load_error) {
  const Words ready = readiness(objective_path, plugin, load_error);
  send(ready, 0, kReady);
  // Rank 0 refuses the job, before any work, when the objective is not its own.
  if (ready[0] == kRefusedReady) plugin = nullptr;
  bool started = false;
  // An interrupt that mpirun passes on stops the chunk under way; rank 0 has
  // its own and ends the enumeration.
  SignalStop signals(false, 0);
  for (;;) {
    Words header;
    broadcast(header);
    if (header.empty()) return ready[0] == kRefusedReady ? kExitArguments : 0;
    VertexProblem p;
    std::size_t at = 0;
    p.M = static_cast<std::int16_t>(header.at(at++));
    p.TOTAL = from_bits(header.at(at++));
    for (int i = 1; i <= p.M; ++i) {
      p.LO(i) = from_bits(header.at(at++));
      p.HI(i) = from_bits(header.at(at++));
      p.K(i) = from_bits(header.at(at++));
    }
    Words result{0};
    put_tally(result, BestVertex{}, p.M);
    if (plugin != nullptr) {
      // A refusal is told to rank 0 with the first result, which ends the
      // run with it as one process does.
      try {
        if (!started) within_module(Module::kFunc, [&] { plugin->start(p.M); });
        started = true;
      } catch (const FatalStop& fatal) {
        put_fault(result, fatal);
      }
      p.objective = plugin->objective();
    }
    for (;;) {
      send(result, 0, kResult);
      // A stop that came after the last chunk's end is passed over.
      Words reply;
      MPI_Status status;
      do {
        MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
        reply = receive(0, status.MPI_TAG);
      } while (status.MPI_TAG == kStop);
      std::size_t r = 0;
      const std::vector<UnitSpan> chunk = take_spans(reply, r);
      if (chunk.empty()) break;

      result = walk_chunk(p, threads, chunk, signals);
    }
  }
}

Words MpiJob::walk_chunk(const VertexProblem& p, unsigned threads, const std::vector<UnitSpan>& chunk,
                         SignalStop& signals) {
  Words result;
  std::atomic<bool> stop{false};
  std::atomic<bool> chunk_done{false};
  std::optional<std::thread> listener;
  signals.arm(false);
  try {
    // The messenger of this rank while the chunk runs: rank 0's stop.
    listener.emplace([&] {
      while (!chunk_done.load()) {
        int flag = 0;
        MPI_Iprobe(0, kStop, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
        if (flag != 0) {
          receive(0, kStop);
          stop = true;
          return;
        }
        std::this_thread::sleep_for(kPoll);
      }
    });
    std::atomic<bool> either{false};
    // The chunk ends at rank 0's stop or this rank's own signal.
    std::thread watch([&] {
      while (!chunk_done.load() && !stop.load() && !signals.requested().load()) std::this_thread::sleep_for(kPoll);
      either = true;
    });
    std::pair<std::vector<UnitSpan>, BestVertex> walked;
    try {
      walked = enumerate_chunk(p, threads, chunk, {}, &either);
    } catch (...) {
      chunk_done = true;
      watch.join();
      throw;
    }
    chunk_done = true;
    watch.join();
    put_spans(result, walked.first);
    put_tally(result, walked.second, p.M);
  } catch (...) {
    // Told to rank 0, which ends the run: a fatal stop as if it were its
    // own, any other exception as a stop that leaves the chunk undone.
    chunk_done = true;
    result.clear();
    put_spans(result, {});
    put_tally(result, BestVertex{}, p.M);
    try {
      throw;
    } catch (const FatalStop& fatal) {
      put_fault(result, fatal);
    } catch (...) {
      put_failure(result, current_exception_text());
    }
  }
  if (listener) listener->join();
  signals.disarm();
  return result;
}

VertexEnumerator MpiJob::enumerator() {
  const int size = size_;
  return [size](const VertexProblem& problem, unsigned threads,
                const std::function<void(std::uint64_t, std::uint64_t)>& progress, const std::atomic<bool>* stop,
                const EnumerationLedger* ledger) -> BestVertex {
    if (size == 1) return enumerate_vertices(problem, threads, progress, stop, {}, ledger);
    Words header = header_of(problem);
    broadcast(header);

    const std::uint64_t units = unit_count(problem.M);
    const std::uint64_t total = candidate_count(problem.M);
    std::mutex mutex;  // guards the record and the chunks handed out
    EnumerationRecord record;
    if (ledger != nullptr) record = ledger->start;
    const UnitsLeft left(record.done, units);
    const std::uint64_t chunk_size =
        std::max<std::uint64_t>(1, left.count() / (static_cast<std::uint64_t>(size) * kChunksPerRank));
    std::uint64_t next = 0;
    std::atomic<std::uint64_t> done_elsewhere{record.tally.candidates};
    // A fault on any rank ends the enumeration as a stop does, once every
    // worker has been told; rank 0 then throws the first worker's fault (its
    // own is thrown where it happens).  A worker's other failure is a stop:
    // its chunk is left for a resumed run, and the record kept is whole.
    std::atomic<bool> failing{false};
    std::optional<FatalStop> worker_fault;
    const auto stopping = [&] { return failing.load() || (stop != nullptr && stop->load()); };
    const auto take_chunk = [&]() -> std::vector<UnitSpan> {
      const std::lock_guard<std::mutex> lock(mutex);
      if (stopping()) return {};
      UnitSpans chunk;
      for (const std::uint64_t end = std::min(left.count(), next + chunk_size); next < end; ++next) {
        const std::uint64_t u = left.unit(next);
        chunk.add(u, u + 1);
      }
      return chunk.spans();
    };
    const auto merge = [&](const std::vector<UnitSpan>& walked, const BestVertex& tally) {
      const std::lock_guard<std::mutex> lock(mutex);
      for (const UnitSpan& s : walked) record.done.add(s.begin, s.end);
      merge_tally(record.tally, tally);
      done_elsewhere = record.tally.candidates;
    };

    // The messenger: answers the workers until each has been told there is
    // no more, and passes a stop on to those inside a chunk.
    std::thread messenger([&] {
      int serving = size - 1;
      std::vector<bool> busy(static_cast<std::size_t>(size), false), stopped(static_cast<std::size_t>(size), false);
      while (serving > 0) {
        int flag = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, kResult, MPI_COMM_WORLD, &flag, &status);
        if (flag == 0) {
          if (stopping())
            for (int r = 1; r < size; ++r)
              if (busy[static_cast<std::size_t>(r)] && !stopped[static_cast<std::size_t>(r)]) {
                send(Words{}, r, kStop);
                stopped[static_cast<std::size_t>(r)] = true;
              }
          std::this_thread::sleep_for(kPoll);
          continue;
        }
        int from = 0;
        const Words w = receive(status.MPI_SOURCE, kResult, &from);
        std::size_t at = 0;
        const std::vector<UnitSpan> walked = take_spans(w, at);
        merge(walked, take_tally(w, at, problem.M));
        if (ChunkEnd end = take_end(w, at); end.fault || end.failure) {
          const std::lock_guard<std::mutex> lock(mutex);
          if (end.fault && !worker_fault) worker_fault = std::move(end.fault);
          if (end.failure) {
            std::fprintf(stderr, "%s\n",
                         note_line("rank " + std::to_string(from) + ": " + *end.failure +
                                   "; the run stops, its units left undone")
                             .c_str());
            std::fflush(stderr);
          }
          failing = true;
        }
        const std::vector<UnitSpan> chunk = take_chunk();
        Words reply;
        put_spans(reply, chunk);
        send(reply, from, kChunk);
        busy[static_cast<std::size_t>(from)] = !chunk.empty();
        stopped[static_cast<std::size_t>(from)] = false;
        if (chunk.empty()) --serving;
      }
    });

    // Rank 0 works on chunks too, keeping the record on time.
    auto last_kept = std::chrono::steady_clock::now();
    try {
      for (;;) {
        const std::vector<UnitSpan> chunk = take_chunk();
        if (chunk.empty()) break;
        std::function<void(std::uint64_t, std::uint64_t)> shown;
        if (progress) shown = [&](std::uint64_t done, std::uint64_t) { progress(done_elsewhere.load() + done, total); };
        const auto walked = enumerate_chunk(problem, threads, chunk, shown, stop);
        merge(walked.first, walked.second);
        const auto now = std::chrono::steady_clock::now();
        if (ledger != nullptr && ledger->keep && now - last_kept >= ledger->period) {
          const std::lock_guard<std::mutex> lock(mutex);
          ledger->keep(record);
          last_kept = now;
        }
      }
    } catch (...) {
      failing = true;
      messenger.join();
      throw;
    }
    messenger.join();
    if (worker_fault) throw *worker_fault;
    if (progress) progress(record.tally.candidates, total);
    if (ledger != nullptr && ledger->keep) ledger->keep(record);
    return record.tally;
  };
}

}  // namespace cutbox
