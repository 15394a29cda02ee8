#include "app/exit_guard.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace cutbox {
namespace {

// A handler of atexit takes no argument: the process's one guard, while it
// lives, is found here.
std::atomic<ExitGuard*> current_guard{nullptr};

}  // namespace

ExitGuard::ExitGuard(int status) : status_(status) {
  // Twice: a first exit() takes one of the two, and an exit() on another
  // thread meanwhile finds the other before any later one, so that it waits
  // for the first to end the process.
  static const bool registered = std::atexit(&ExitGuard::at_exit) == 0 && std::atexit(&ExitGuard::at_exit) == 0;
  static_cast<void>(registered);
  current_guard = this;
}

ExitGuard::~ExitGuard() { current_guard = nullptr; }

void ExitGuard::watch(std::function<void()> account) {
  const std::lock_guard<std::mutex> lock(mutex_);
  account_ = std::move(account);
}

void ExitGuard::at_exit() {
  ExitGuard* guard = current_guard.load();
  if (guard == nullptr) return;
  // Held to the end: an exit() on another thread meanwhile waits here until
  // the process is gone, rather than ending it under the account.
  guard->mutex_.lock();
  if (!guard->account_) {
    guard->mutex_.unlock();
    return;
  }
  guard->account_();
  // The run's threads may still be at work: end before anything is torn down
  // under them, with what the library printed on its way out.
  std::fflush(nullptr);
  ::_exit(guard->status_);
}

}  // namespace cutbox
