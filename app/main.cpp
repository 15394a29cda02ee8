// The program: one run on the problem and result files, shown on the console.
// Without arguments it runs on the fixed files; the options are in
// app/options.h.
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/exit_guard.h"
#include "base/notes.h"
#include "driver/program_run.h"
#include "app/interrupt.h"
#ifdef CUTBOX_MPI
#include "app/mpi_job.h"
#endif
#include "app/json_result.h"
#include "app/options.h"
#include "driver/output_guard.h"
#include "driver/problem_file.h"
#include "func/objective.h"
#include "app/standard_streams.h"
#include "app/progress_line.h"
#include "app/terminal_view.h"
#include "base/file_descriptor.h"
#include "app/transcript_view.h"
#include "search/time_left.h"

namespace {

// An error of the arguments: its line (note_line) on standard error, exit status 2.
int argument_error(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return cutbox::kExitArguments;
}

// An error of the arguments from the table of notes.
int argument_error(cutbox::Note note, std::initializer_list<std::string_view> values = {}) {
  return argument_error(cutbox::note_line(cutbox::note_text(note, values)));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cutbox;
#ifdef CUTBOX_MPI
  // Launched by mpirun: rank 0 is the program, the other ranks enumerate
  // the units it hands them, with the options and the objective it has.
  MpiJob job(argc, argv);
  if (!job.leader()) {
    const ParsedOptions options = parse_options(std::vector<std::string_view>(argv + 1, argv + argc));
    std::unique_ptr<ObjectivePlugin> plugin;
    std::string reason;
    if (options.error.empty() && !options.options.objective_path.empty())
      plugin = ObjectivePlugin::load(options.options.objective_path, reason);
    return job.serve(options.options.threads, options.options.objective_path, plugin.get(), reason);
  }
#endif
  // Before any other open, so that no file takes the number of a stream.
  if (!fill_closed_standard_streams()) return argument_error(Note::kNoDevNull);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedOptions parsed = parse_options(args);
  if (!parsed.error.empty()) return argument_error(parsed.error);
  const ProgramOptions& options = parsed.options;
  if (options.show_help) {
    write_stdout(usage_text());
    return 0;
  }
  if (options.show_version) {
    write_stdout(version_text());
    return 0;
  }
  // Typing a problem would hold the run, and a terminal's lines end in line feeds.
  if (options.problem_path == kStandardInputName && stdin_is_terminal())
    return argument_error(Note::kOptionError, {"'-' reads the problem from standard input, which is a terminal: give "
                                               "it a file or a pipe, as in 'cutbox - RESULT < PROBLEM'"});

  const bool json_to_stdout = options.json_path == kJsonToStandardOutput;
  // A standard stream redirected into a file the run reads or writes
  // (`>> p.qpl`) is refused before anything is written.  Without file
  // arguments the status is the plain run's, as for the fixed files' guard.
  if (const StreamRefusal refusal = standard_stream_refusal(
          options.problem_path, options.result_path, json_to_stdout ? "" : options.json_path, options.objective_path);
      !refusal.text.empty()) {
    if (refusal.fd >= 0) static_cast<void>(write_all(refusal.fd, refusal.text + "\n"));
    if (options.files_named || !options.objective_path.empty()) return kExitArguments;
    return options.exit_status ? outcome_row(RunOutcome::kFatalStop).exit_status : 0;
  }
  // Files named on the command line are refused as an error of the
  // arguments; the fixed files of a plain run through the fatal stop.
  if (options.files_named || !options.objective_path.empty()) {
    const std::string conflict = output_conflict(options.problem_path, options.result_path,
                                                 json_to_stdout ? "" : options.json_path, options.objective_path);
    if (!conflict.empty()) return argument_error(conflict);
  }
  // Before the library is loaded, so that its own exit handlers run before the guard's.
  ExitGuard exit_guard(options.exit_status ? outcome_row(RunOutcome::kExited).exit_status : 0);
  // Loaded before anything is written, so that a bad library leaves the files alone.
  std::unique_ptr<ObjectivePlugin> objective;
  if (!options.objective_path.empty()) {
    std::string reason;
    objective = ObjectivePlugin::load(options.objective_path, reason);
    if (!objective) return argument_error(Note::kCannotUseObjective, {options.objective_path, reason});
  }
#ifdef CUTBOX_MPI
  // Every rank must value the same objective; a rank that cannot is refused
  // as an error of the arguments, before any work.
  if (const std::string refusal = job.check_objective(options.objective_path, objective.get()); !refusal.empty())
    return argument_error(refusal);
#endif

  JsonFile json;
  if (json_to_stdout) {
    json.use_standard_output();
  } else if (!options.json_path.empty()) {
    std::string reason;
    if (!json.create(options.json_path, reason))
      return argument_error(Note::kCannotCreateJson, {options.json_path, reason});
  }

  // A result file that is standard output itself takes it as the JSON of
  // --json - does; both cannot have it.
  const bool result_to_stdout = names_stream(options.result_path, 1);
  if (result_to_stdout && json_to_stdout) return argument_error(Note::kResultIsStandardOutput, {options.result_path});

  ignore_lost_output_signals();
  // With the JSON or the report on standard output, everything else the run
  // shows goes to standard error, as a quiet run's transcript (nowhere when
  // the result file is standard error too).
  const bool stdout_taken = json_to_stdout || result_to_stdout;
  StandardOutput out(!stdout_taken ? 1 : result_to_stdout && names_stream(options.result_path, 2) ? -1 : 2);
  const bool quiet = options.quiet || stdout_taken;
  Screen screen;
  SystemClock clock;
  // Quiet runs show the plain transcript wherever standard output goes.
  const Console console = examine_console();
  const std::unique_ptr<ScreenView> view =
      quiet ? std::make_unique<TranscriptView>(out.writer()) : make_console_view(screen, out.writer(), console);
  TerminalView* const terminal = dynamic_cast<TerminalView*>(view.get());
  const bool drawn = terminal != nullptr;
  if (!quiet && console.mode == ConsoleMode::kTooSmall && console.size.rows > 0)
    write_stderr(note_line(size_message(kTerminalTooSmall, console.size)) + "\n");
  // A transcript says which objective of the user's own the program was
  // built with; the one shipped with it goes unsaid.
  if (!drawn && objective == nullptr && !linked_objective().shipped) out.writer()(built_in_objective_line() + "\n");
  const std::unique_ptr<ScreenView> progress = make_progress_line(*view, drawn, options.progress);
  screen.set_view(progress ? progress.get() : view.get());
  SignalStop stop(drawn, options.time_limit);

  ProgramEnvironment env;
  env.problem_path = options.problem_path;
  env.result_path = options.result_path;
  env.ports.clock = &clock;
  env.ports.screen = &screen;
  // On a drawn screen the view follows what the program writes after it.
  env.ports.write_stdout = drawn ? [terminal](std::string_view bytes) { terminal->write_after(bytes); } : out.writer();
  env.ports.settle_screen = [&screen] { screen.finish(); };
  // No key is awaited on a screen that is gone (a terminal that hung up).
  if (!quiet && stdin_is_terminal() && stdout_is_terminal())
    env.ports.wait_for_key = [&out] {
      if (!out.gone()) wait_for_key();
    };
  env.options = options;
  // Bells belong to the drawn screen, never to a transcript.
  env.ports.bells = drawn;
  env.outcome_status = options.exit_status;
  // Standard error on the drawn screen's terminal moves its cursor too.
  const bool stderr_shares_screen = drawn && stderr_is_terminal();
  env.ports.write_stderr = [terminal, stderr_shares_screen](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (stderr_shares_screen) terminal->follow(line);
  };
  env.ports.stop = &stop;
  env.ports.elapsed = TimeLeft::steady_clock();
  env.ports.hint_on_screen = drawn;
  if (options.files_named) env.ports.refuse = [](const std::string& line) { return argument_error(line); };
  env.ports.objective = objective.get();
  bool json_lost = false;
  if (!options.json_path.empty()) {
    env.ports.summary = [&json, &options, json_to_stdout, &json_lost](const RunSummary& summary) {
      std::string reason;
      if (!json.write_and_close(json_result(summary), reason)) {
        json_lost = true;
        write_stderr(note_line(note_text(Note::kCannotWriteJson,
                                         {json_to_stdout ? "(standard output)" : options.json_path, reason})) +
                     "\n");
      }
    };
  }
#ifdef CUTBOX_MPI
  env.ports.enumerate = job.enumerator();
#endif
  env.ports.watch_exit = [&exit_guard](std::function<void()> account) { exit_guard.watch(std::move(account)); };
  if (drawn) terminal->start_clock();
  const int status = run_program(env);
  if (drawn) terminal->leave();
  // Without --exit-status the status stays 0; the line on standard error is said anyway.
  return json_lost && options.exit_status ? kExitJsonLost : status;
}
