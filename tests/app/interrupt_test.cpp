// The stop request from signals and the time limit.  What ends the process
// runs in a forked child, whose exit the test reads.
#include "app/interrupt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace cutbox {
namespace {

using testing::ChildEnd;
using testing::in_child;

// Exit statuses of the child that tell where it went wrong.
constexpr int kFirstSignalEndedNothing = 3;
// The child in the disarmed test returns this too, although there the first signal should already
// have ended it.
constexpr int kSecondSignalSurvived = 4;

TEST(SignalStop, FirstSignalRequestsTheStopAndTheSecondEndsTheProgramAfterResettingTheTerminal) {
  struct Case {
    int signal_number;
    bool reset_terminal;
    const char* output;
  };
  const Case cases[] = {
      {SIGINT, true, "\x1b[0m\x1b[?25h\x1b[24;1H\r\n"},
      {SIGTERM, true, "\x1b[0m\x1b[?25h\x1b[24;1H\r\n"},
      // The plain transcript gets no escape sequences.
      {SIGINT, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    SCOPED_TRACE(c.reset_terminal);
    // The signals are raised in a forked child because the second one is meant to kill the process
    // that receives it, which must not be the test runner.
    const ChildEnd end = in_child([&c] {
      SignalStop stop(c.reset_terminal, 0);
      stop.arm(true);
      // raise() returns only after the handler has run in this thread, so the request can be read
      // on the next line without waiting.
      std::raise(c.signal_number);
      if (!stop.requested().load() || stop.time_limit_reached()) return kFirstSignalEndedNothing;
      std::raise(c.signal_number);
      return kSecondSignalSurvived;
    });
    // WTERMSIG has a meaning only for a child that a signal ended, so this check has to stop the
    // test first. The printed exit status, 3 or 4, tells which step failed.
    ASSERT_TRUE(WIFSIGNALED(end.status)) << "exit status " << WEXITSTATUS(end.status);
    EXPECT_EQ(WTERMSIG(end.status), c.signal_number);
    EXPECT_EQ(end.output, c.output);
  }
}

TEST(SignalStop, HangupsRequestTheStopButNeverEndTheProgram) {
  const ChildEnd end = in_child([] {
    ignore_lost_output_signals();
    SignalStop stop(true, 0);
    stop.arm(true);
    std::raise(SIGHUP);
    std::raise(SIGHUP);
    if (!stop.requested().load()) return kFirstSignalEndedNothing;
    // The ignored state set up before arm() must be back after disarm(): by default each of the
    // three signals below would end the child, and the status would not be 0.
    stop.disarm();
    // Outside the search a hangup is ignored, and so are a lost pipe and a
    // file-size limit.
    for (const int signal_number : {SIGHUP, SIGPIPE, SIGXFSZ}) std::raise(signal_number);
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(end.status)) << "signal " << WTERMSIG(end.status);
  EXPECT_EQ(WEXITSTATUS(end.status), 0);
  EXPECT_EQ(end.output, "");
}

TEST(SignalStop, DisarmedSignalsKeepTheirDefaultAction) {
  const ChildEnd end = in_child([] {
    SignalStop stop(true, 0);
    stop.arm(true);
    stop.disarm();
    std::raise(SIGINT);
    return kSecondSignalSurvived;
  });
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGINT);
  // The terminal reset was asked for, yet nothing may be printed: a disarmed SIGINT ends the child
  // without passing through the handler.
  EXPECT_EQ(end.output, "");
}

TEST(SignalStop, ArmingAgainClearsAnEarlierRequest) {
  SignalStop stop(false, 0);
  stop.arm(true);
  // This runs in the test process itself. One signal while armed is harmless, but a second one
  // without arming again would end the whole test program.
  std::raise(SIGINT);
  EXPECT_TRUE(stop.requested().load());
  stop.arm(false);
  EXPECT_FALSE(stop.requested().load());
  // The count of signals starts again too: this one only requests the stop.
  std::raise(SIGINT);
  EXPECT_TRUE(stop.requested().load());
  stop.disarm();
}

TEST(SignalStop, TimeLimitRequestsTheStopAndSaysSo) {
  SignalStop stop(false, 0.05);
  stop.arm(true);
  // The limit is 0.05 s. The 10 s deadline only makes a timer that never fires fail the test
  // instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!stop.requested().load() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(stop.requested().load());
  EXPECT_TRUE(stop.time_limit_reached());
  stop.disarm();
}

TEST(SignalStop, TimeLimitIsLeftOutWhenArmedWithoutIt) {
  SignalStop stop(false, 0.01);
  stop.arm(false);
  // Ten times the limit of 0.01 s, so a timer started by mistake would have fired by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(stop.requested().load());
  EXPECT_FALSE(stop.time_limit_reached());
  stop.disarm();
}

TEST(SignalStop, DisarmingEndsALongTimerAtOnce) {
  SignalStop stop(false, 1000);
  stop.arm(true);
  const auto start = std::chrono::steady_clock::now();
  stop.disarm();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(stop.requested().load());
}

TEST(SignalStop, InterruptBeforeTheTimeLimitKeepsItsName) {
  SignalStop stop(false, 0.05);
  stop.arm(true);
  std::raise(SIGINT);
  // The wait is four times the limit of 0.05 s. A timer that still ran after the interrupt would
  // have claimed the stop as its own by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(stop.requested().load());
  EXPECT_FALSE(stop.time_limit_reached());
  stop.disarm();
}

}  // namespace
}  // namespace cutbox
