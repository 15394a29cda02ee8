// The handler only stores to lock-free atomics, except on the second signal,
// which writes the terminal reset with write(2), restores the default action
// and raises the signal again: all async-signal-safe.
#include "app/interrupt.h"

#include <unistd.h>

#include <chrono>

namespace cutbox {
namespace {

// A signal handler can reach nothing but static storage: these three are the
// program's only state outside RunState, and only the handler and SignalStop
// touch them.
std::atomic<bool> stop_flag{false};
std::atomic<int> signals_seen{0};
std::atomic<bool> reset_terminal_on_exit{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Attributes off, cursor shown, and the cursor below the 24 rows of the
// screen, so that the shell's prompt does not land inside the drawing.
constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h\x1b[24;1H\r\n";

extern "C" void on_stop_signal(int signal_number) {
  if (signals_seen.fetch_add(1) == 0 || signal_number == SIGHUP) {
    stop_flag.store(true);
    return;
  }
  if (reset_terminal_on_exit.load()) {
    const ssize_t ignored = ::write(STDOUT_FILENO, kTerminalReset, sizeof kTerminalReset - 1);
    (void)ignored;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);  // delivered when the handler returns, now with the default action
}

}  // namespace

void ignore_lost_output_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : {SIGPIPE, SIGXFSZ, SIGHUP}) sigaction(signal_number, &ignore, nullptr);
}

SignalStop::SignalStop(bool reset_terminal, double time_limit)
    : reset_terminal_(reset_terminal), time_limit_(time_limit) {}

SignalStop::~SignalStop() { disarm(); }

const std::atomic<bool>& SignalStop::requested() const { return stop_flag; }

void SignalStop::arm(bool with_time_limit) {
  disarm();
  stop_flag.store(false);
  signals_seen.store(0);
  reset_terminal_on_exit.store(reset_terminal_);
  time_limit_reached_.store(false);

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // The search does not wait on anything, but the console's writes may.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &saved_interrupt_);
  sigaction(SIGTERM, &action, &saved_terminate_);
  sigaction(SIGHUP, &action, &saved_hangup_);
  armed_ = true;

  if (with_time_limit && time_limit_ > 0) {
    timer_cancelled_ = false;
    timer_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(timer_mutex_);
      const auto limit = std::chrono::duration<double>(time_limit_);
      if (!timer_wake_.wait_for(lock, limit, [this] { return timer_cancelled_; })) {
        // An interrupt that came first keeps its name in the report.
        if (signals_seen.load() == 0) time_limit_reached_.store(true);
        stop_flag.store(true);
      }
    });
  }
}

void SignalStop::stop_timer() {
  if (!timer_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(timer_mutex_);
    timer_cancelled_ = true;
  }
  timer_wake_.notify_all();
  timer_.join();
}

void SignalStop::disarm() {
  stop_timer();
  if (!armed_) return;
  sigaction(SIGINT, &saved_interrupt_, nullptr);
  sigaction(SIGTERM, &saved_terminate_, nullptr);
  sigaction(SIGHUP, &saved_hangup_, nullptr);
  armed_ = false;
}

}  // namespace cutbox
