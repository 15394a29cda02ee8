// One run of the program inside the test process: the problem and the result
// file in a scratch directory, a clock at 09:15:02 on 21 March 1994, the
// screen in memory (no view) and standard output kept; the screen needs no
// settling and there is no key wait.  A test changes what it needs in env
// (another clock, the search, the mode) before it runs.
#pragma once

#include <string>
#include <string_view>

#include "driver/program_run.h"
#include "driver/screen.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/test_support.h"

namespace cutbox::testing {

inline constexpr ClockReading kRunStart{1994, 3, 21, 9, 15, 2, 0};

class InProcessRun {
 public:
  InProcessRun() {
    env.problem_path = dir.path() + "/SYSIN.QPL";
    env.result_path = dir.path() + "/RESULT.QPL";
    env.ports.clock = &clock;
    env.ports.screen = &screen;
    env.ports.write_stdout = [this](std::string_view bytes) { stdout_bytes += bytes; };
    env.ports.settle_screen = [] {};
  }
  InProcessRun(const InProcessRun&) = delete;
  InProcessRun& operator=(const InProcessRun&) = delete;

  void write_problem(const std::string& bytes) const { write_file(env.problem_path, bytes); }
  // The exit status of the run.
  int run_program() { return cutbox::run_program(env); }
  std::string result() const { return read_file(env.result_path); }

  ScratchDir dir;
  FixedClock clock{kRunStart};
  Screen screen;
  ProgramEnvironment env;
  std::string stdout_bytes;
};

}  // namespace cutbox::testing
