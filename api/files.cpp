// The program's files for the library: the reading of a problem file in the
// driver's order, and the driver's whole run behind a screen that nobody
// shows: its outcome comes back as data, its report in the result file.
#include "cutbox/files.h"

#include <memory>
#include <string_view>

#include "api/answer_accuracy_fields.h"
#include "api/convexity_result.h"
#include "api/result_status.h"
#include "api/watched_stop.h"
#include "base/messages.h"
#include "driver/problem_checks.h"
#include "driver/problem_file.h"
#include "driver/program_run.h"
#include "driver/reading_notes.h"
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

// How the library's notes name the reading of lone line feeds: the field of
// ProblemFileOptions and FileRunOptions, and Python's keyword.
constexpr std::string_view kLfLinesOption = "the option lf_lines";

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

std::vector<float> coordinates(SingleView v, int m) {
  std::vector<float> out;
  for (int i = 1; i <= m; ++i) out.push_back(v(i));
  return out;
}

}  // namespace

Problem read_problem_file(const std::string& path, const ProblemFileOptions& options, std::vector<std::string>* notes) {
  SilentDisplay display;
  const auto run = std::make_unique<RunState>();
  run->display = &display;

  Problem problem;
  ProblemFile file;
  try {
    file.open(path, options.lf_lines ? LineEnds::kLf : LineEnds::kCrLf);
    // Title, count, heading, the bounds records, heading, the coefficient
    // records, then heading and value of A and of each tolerance: the order
    // the driver reads them in.  Every line number goes through the count's
    // rounding, whose overflow stops the program.
    file.read_text();
    run->N = run->M = round_count(file.read_lone_number());
    check_count(*run, true, CountLimit::kTerms, run->M);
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
    std::vector<std::string> found = reading_notes(file, path, kLfLinesOption);
    if (notes != nullptr) *notes = found;
    if (stop.planned) throw ProblemFileError(stop.message, false, std::move(found));
    throw ProblemFileError(std::string(stop_text(stop.reason).text), is_file_fault(stop.reason), std::move(found));
  }
  if (notes != nullptr) *notes = reading_notes(file, path, kLfLinesOption);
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
  env.options.lf_lines = options.lf_lines;
  env.lf_lines_name = kLfLinesOption;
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
  out.notes = summary.notes;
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
