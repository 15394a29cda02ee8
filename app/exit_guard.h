// A run that something other than the program ends with exit(): an objective
// library may call it anywhere, on any thread.  The handler the guard
// registers with atexit gives the run's account before the process goes.
#pragma once

#include <functional>
#include <mutex>

namespace cutbox {

class ExitGuard {
 public:
  // After the account the process ends with `status` at once.
  explicit ExitGuard(int status);
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;

  // What to do if exit() comes now (the run's account); an empty function
  // once the run gives its own.
  void watch(std::function<void()> account);

 private:
  static void at_exit();

  std::mutex mutex_;
  std::function<void()> account_;
  int status_;
};

}  // namespace cutbox
