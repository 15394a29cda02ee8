// The key wait after a stop, on a real terminal (a pseudo-terminal the test
// holds): whatever ends it, the terminal keeps the modes it had before.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/program_child.h"

namespace cutbox::testing {
namespace {

using Output = ProgramChild::Output;

// The modes of a new terminal that the key wait turns off.
constexpr tcflag_t kLineModes = ICANON | ECHO | ISIG | IEXTEN;

bool modes_of(int terminal, termios& modes) { return ::tcgetattr(terminal, &modes) == 0; }

// Waits until the program has the terminal in raw mode: the key wait has begun.
bool wait_for_raw_mode(int terminal) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  termios modes{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (modes_of(terminal, modes) && (modes.c_lflag & kLineModes) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(KeyWait, ASignalDuringTheWaitRestoresTheTerminalAndThenEndsTheProgram) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    // No problem file: "File not found", then the key wait on the terminal.
    ProgramLayout layout;
    ProgramChild child(layout, {.args = {}, .output = Output::kTerminal, .in_child = [] {
                                  const rlimit no_core{0, 0};
                                  ::setrlimit(RLIMIT_CORE, &no_core);
                                }});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.read_until("Hit any key to return to system"));
    ASSERT_TRUE(wait_for_raw_mode(child.output_end()));
    ::kill(child.pid(), signal_number);
    const ProgramRun run = child.wait(std::chrono::seconds(20));
    EXPECT_EQ(run.signal, signal_number);
    termios after{};
    ASSERT_TRUE(modes_of(child.output_end(), after));
    // A new terminal's modes, as the program found them.
    EXPECT_EQ(after.c_lflag & kLineModes, kLineModes);
    EXPECT_EQ(after.c_iflag & (IXON | ICRNL), static_cast<tcflag_t>(IXON | ICRNL));
  }
}

}  // namespace
}  // namespace cutbox::testing
