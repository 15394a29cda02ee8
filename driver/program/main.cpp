// The program: one run on the problem and result files, shown on the console.
// Without arguments it runs on the fixed files; the options are in
// driver/program/options.h.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/console.h"
#include "driver/program/driver.h"
#include "driver/program/interrupt.h"
#include "driver/program/json_result.h"
#include "driver/program/options.h"
#include "driver/program/output_guard.h"
#include "driver/program/standard_streams.h"
#include "driver/terminal_view.h"
#include "driver/transcript_view.h"

namespace {

// An error of the arguments: one line on standard error, exit status 2.
int argument_error(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cutbox;
  // Before any other open, so that no file takes the number of a stream.
  if (!fill_closed_standard_streams())
    return argument_error("cutbox: cannot open /dev/null in place of a closed standard stream");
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

  // Files named on the command line are refused as an error of the
  // arguments; the fixed files of a plain run through the fatal stop.
  if (options.files_named) {
    const std::string conflict = output_conflict(options.problem_path, options.result_path, options.json_path);
    if (!conflict.empty()) return argument_error(conflict);
  }

  JsonFile json;
  if (!options.json_path.empty()) {
    std::string reason;
    switch (json.create(options.json_path, reason)) {
      case JsonFile::Creation::kCreated: break;
      case JsonFile::Creation::kFailed:
        return argument_error("cutbox: cannot create the JSON file '" + options.json_path + "': " + reason);
      case JsonFile::Creation::kHeldElsewhere:
        return argument_error("cutbox: the JSON file '" + options.json_path + "' is in use by another run");
    }
  }

  ignore_lost_output_signals();
  StandardOutput out;
  Screen screen;
  SystemClock clock;
  // Quiet runs show the plain transcript wherever standard output goes.
  const std::unique_ptr<ScreenView> view =
      options.quiet ? std::make_unique<TranscriptView>(out.writer()) : make_console_view(screen, out.writer());
  screen.set_view(view.get());
  const bool drawn = dynamic_cast<TerminalView*>(view.get()) != nullptr;
  SignalStop stop(drawn, options.time_limit);

  ProgramEnvironment env;
  env.problem_path = options.problem_path;
  env.result_path = options.result_path;
  env.clock = &clock;
  env.screen = &screen;
  env.write_stdout = out.writer();
  env.settle_screen = [&screen] { screen.finish(); };
  // No key is awaited on a screen that is gone (a terminal that hung up).
  if (!options.quiet && stdin_is_terminal() && stdout_is_terminal())
    env.wait_for_key = [&out] {
      if (!out.gone()) wait_for_key();
    };
  env.mode = options.exact ? SearchMode::kExact : SearchMode::kExplore;
  env.verify = options.verify;
  env.check_objective = options.check_objective;
  env.threads = options.threads;
  env.bells = !options.quiet;
  env.stop = &stop;
  if (options.files_named) env.refuse = argument_error;
  if (!options.json_path.empty()) {
    env.summary = [&json, &options](const RunSummary& summary) {
      std::string reason;
      // The run's own exit status stays 0; the lost file is still worth a line.
      if (!json.write_and_close(json_result(summary), reason))
        std::fprintf(stderr, "cutbox: cannot write the JSON file '%s': %s\n", options.json_path.c_str(),
                     reason.c_str());
    };
  }
  return run_program(env);
}
