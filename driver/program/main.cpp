// The program: one run on the fixed problem and result files, shown on the
// console.
#include "driver/console.h"
#include "driver/program/driver.h"

int main() {
  using namespace cutbox;
  Screen screen;
  SystemClock clock;
  const auto view = make_console_view(screen);
  screen.set_view(view.get());

  ProgramEnvironment env;
  env.clock = &clock;
  env.screen = &screen;
  env.write_stdout = write_stdout;
  env.settle_screen = [&screen] { screen.finish(); };
  if (stdin_is_terminal() && stdout_is_terminal()) env.wait_for_key = wait_for_key;
  return run_program(env);
}
