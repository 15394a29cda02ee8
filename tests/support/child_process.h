// A child process of a test: forked, its standard output a pipe the test
// reads, its end (exit status or signal) waited for within a time limit.
// What runs in the child is the test's: a body of its own or the program.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/file_descriptor.h"

namespace cutbox::testing {

struct ChildEnd {
  int status = 0;          // as waitpid gives it
  std::string output;      // what the child wrote to standard output
  bool timed_out = false;  // killed after the limit
};

struct ChildOptions {
  std::chrono::milliseconds limit = std::chrono::seconds(60);
  // The child leads a process group of its own, all of which the limit kills.
  bool own_group = false;
  // Called in the test with the child's id while it runs, before its output is read.
  std::function<void(pid_t)> meanwhile;
};

// Runs body in a child whose standard output is a pipe; body's return value
// is the child's exit status (a body that execs does not return).
template <class Body>
ChildEnd in_child(Body body, const ChildOptions& options = {}) {
  ChildEnd end;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return end;
  FileDescriptor read_end(pipe_ends[0]), write_end(pipe_ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return end;
  if (pid == 0) {
    if (options.own_group) ::setpgid(0, 0);
    ::dup2(write_end.get(), STDOUT_FILENO);
    read_end.reset();
    write_end.reset();
    ::_exit(body());
  }
  write_end.reset();
  if (options.meanwhile) options.meanwhile(pid);
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  auto kill_child = [&] {
    end.timed_out = true;
    ::kill(options.own_group ? -pid : pid, SIGKILL);
  };
  char buffer[4096];
  for (;;) {
    if (left().count() <= 0) {
      kill_child();
      break;
    }
    pollfd p{read_end.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left().count())) <= 0) continue;
    const ssize_t n = read_some(read_end.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    end.output.append(buffer, static_cast<std::size_t>(n));
  }
  read_end.reset();
  // The output may end (or go elsewhere) before the child does.
  while (!end.timed_out && ::waitpid(pid, &end.status, WNOHANG) == 0) {
    if (left().count() <= 0) {
      kill_child();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (end.timed_out) ::waitpid(pid, &end.status, 0);
  return end;
}

}  // namespace cutbox::testing
