// The main program: one run from the problem file to the report, and the
// fatal stop that ends every run that cannot go on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "driver/clock.h"
#include "driver/messages.h"
#include "driver/run_state.h"
#include "driver/screen.h"

namespace cutbox {

// The fixed paths, relative to the working directory.
inline constexpr std::string_view kProblemPath = "../DATA/SYSIN.QPL";
inline constexpr std::string_view kResultPath = "../DATA/RESULT.QPL";

// What a run needs from its surroundings; tests provide their own.
struct ProgramEnvironment {
  std::string problem_path{kProblemPath};
  std::string result_path{kResultPath};
  Clock* clock = nullptr;
  Screen* screen = nullptr;
  // The operating system's standard output: the bells and the stop text.
  std::function<void(std::string_view)> write_stdout;
  // Shows the screen as it is, before anything is written to standard output.
  std::function<void()> settle_screen;
  // The key wait after a stop, when both standard input and output are the console.
  std::function<void()> wait_for_key;
  // The search; the driver's call of EXPLORE unless a test puts a double in its place.
  std::function<void(RunState&)> search;
};

// The text the fatal stop writes to standard output (without the key wait).
std::string stop_text(const FatalStop& stop);

// Runs the program once; the exit status is 0 after a normal end and after a stop.
int run_program(ProgramEnvironment& env);

// The driver's call of the search over the whole scaled box.
void search_whole_box(RunState& run);

}  // namespace cutbox
