// The program's files for the library: the reading of a problem file in the
// driver's order, and the driver's whole run behind a screen that nobody
// shows: its outcome comes back as data, its report in the result file.
#include "cutbox/files.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "api/answer_accuracy_fields.h"
#include "api/convexity_result.h"
#include "api/result_status.h"
#include "base/messages.h"
#include "driver/problem_checks.h"
#include "driver/problem_file.h"
#include "driver/program_run.h"
#include "driver/run_outcome.h"
#include "search/search_state.h"
#include "driver/screen.h"

namespace cutbox {
namespace {

// The count's check says why it refuses through the stop it throws; the
// reader shows nothing.
class SilentDisplay final : public SearchDisplay {
 public:
  void message(std::string_view) override {}
  void line(std::string_view) override {}
  void level_bar(std::int16_t) override {}
  void support_failures(single) override {}
  void explored(single, single) override {}
};

bool is_file_fault(StopReason reason) {
  switch (reason) {
    case StopReason::kFileNotFound:
    case StopReason::kPathNotFound:
    case StopReason::kPathFileAccessError:
    case StopReason::kPermissionDenied:
    case StopReason::kDiskFull: return true;
    default: return false;
  }
}

// The caller's stop flag and the time limit as the driver's stop request: a
// watcher passes the flag on and ends the search at the limit.
class WatchedStop final : public SearchStop {
 public:
  WatchedStop(const std::atomic<bool>* flag, double time_limit) : flag_(flag), time_limit_(time_limit) {}
  ~WatchedStop() override { disarm(); }
  WatchedStop(const WatchedStop&) = delete;
  WatchedStop& operator=(const WatchedStop&) = delete;

  void arm(bool with_time_limit) override {
    disarm();
    requested_ = flag_ != nullptr && flag_->load();
    ended_ = false;
    const auto start = std::chrono::steady_clock::now();
    const bool timed = with_time_limit && time_limit_ > 0;
    watcher_ = std::thread([this, start, timed] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return ended_; })) {
        if (flag_ != nullptr && flag_->load()) requested_ = true;
        if (timed && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= time_limit_) {
          time_limit_reached_ = true;
          requested_ = true;
        }
      }
    });
  }
  void disarm() override {
    if (!watcher_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  const std::atomic<bool>& requested() const override { return requested_; }
  bool time_limit_reached() const override { return time_limit_reached_; }

 private:
  const std::atomic<bool>* flag_;
  double time_limit_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> time_limit_reached_{false};
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false;
};

std::vector<float> coordinates(SingleView v, int m) {
  std::vector<float> out;
  for (int i = 1; i <= m; ++i) out.push_back(v(i));
  return out;
}

}  // namespace

Problem read_problem_file(const std::string& path) {
  SilentDisplay display;
  const auto run = std::make_unique<RunState>();
  run->display = &display;

  Problem problem;
  ProblemFile file;
  try {
    file.open(path);
    // Title, count, heading, the bounds records, heading, the coefficient
    // records, then heading and value of A and of each tolerance: the order
    // the driver reads them in.  Every line number goes through the count's
    // rounding, whose overflow stops the program.
    file.read_text();
    run->N = run->M = round_count(file.read_number());
    check_count(*run, CountLimit::kTerms, run->M);
    const auto m = static_cast<std::size_t>(run->M);
    problem.XMIN.resize(m);
    problem.XMAX.resize(m);
    problem.K.resize(m);
    file.read_text();
    for (std::size_t i = 0; i < m; ++i) {
      round_count(file.read_number());
      problem.XMIN[i] = file.read_number();
      problem.XMAX[i] = file.read_number();
    }
    file.read_text();
    for (std::size_t i = 0; i < m; ++i) {
      round_count(file.read_number());
      problem.K[i] = file.read_number();
    }
    file.read_text();
    problem.A = file.read_number();
    file.read_text();
    problem.DELTA1 = file.read_number();
    file.read_text();
    problem.DELTA_FUNC = file.read_number();
    file.read_text();
    problem.DELTA2 = file.read_number();
  } catch (const FatalStop& stop) {
    if (stop.planned) throw ProblemFileError(stop.message, false);
    throw ProblemFileError(std::string(stop_text(stop.reason).text), is_file_fault(stop.reason));
  }
  return problem;
}

FileRun solve_file(const std::string& problem_path, const std::string& result_path, const FileRunOptions& options) {
  FileRun out;
  Screen screen;
  SystemClock clock;
  ProgramEnvironment env;
  env.options.mode = options.exact ? SearchMode::kExact : SearchMode::kExplore;
  env.options.threads = options.threads;
  env.options.time_limit = options.time_limit;
  WatchedStop stop(options.stop, env.options.time_limit);

  env.problem_path = problem_path;
  env.result_path = result_path;
  env.ports.clock = &clock;
  env.ports.screen = &screen;
  // The stop's text comes back as the result's message; the bells are off.
  env.ports.write_stdout = [](std::string_view) {};
  env.ports.settle_screen = [&screen] { screen.finish(); };
  env.ports.bells = false;
  env.ports.stop = &stop;
  RunSummary summary;
  env.ports.summary = [&summary](const RunSummary& s) { summary = s; };
  run_program(env);
  out.time_limit_reached = stop.time_limit_reached();

  Result& result = out.result;
  result.RECURSIONS = summary.RECURSIONS;
  result.DEPTH = summary.DEPTH;
  result.SUPPORT_FAILURES = summary.SUPPORT_FAILURES;
  result.evaluations = summary.evaluations;
  set_outcome(result, summary.outcome);
  result.warnings = summary.warnings;
  if (summary.has_result) {
    result.XOPT = coordinates(summary.XOPT, summary.problem.M);
    result.FUNC_VALUE = summary.FUNC_VALUE;
    take_accuracy(summary.accuracy, result);
  }
  switch (summary.outcome) {
    case RunOutcome::kEmptyFeasibleSet:
    case RunOutcome::kRejected: result.message = summary.message; break;
    case RunOutcome::kFatalStop: result.message = summary.stop_line; break;
    default: break;
  }
  // The exact mode's convexity check, as the program runs it.
  if (summary.convexity.ran) take_convexity(summary.convexity, summary.problem.M, result);
  return out;
}

}  // namespace cutbox
