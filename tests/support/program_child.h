// The built program as a running child whose standard output the test holds,
// a pipe or a pseudo-terminal, for faults of the process: a reader that goes
// away, a terminal that hangs up, signals, limits set in the child, closed
// standard streams, a second run beside the first.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace cutbox::testing {

// Streams the program is started without.
struct ClosedStreams {
  bool in = false, out = false, err = false;
};

class ProgramChild {
 public:
  enum class Output {
    kPipe,      // standard input from /dev/null, standard error kept in a file
    kTerminal,  // 80 x 25, standard input too, the child's controlling terminal
  };
  struct Options {
    std::vector<std::string> args{};
    Output output = Output::kPipe;
    // Runs in the child just before the program starts (a limit, say).
    std::function<void()> in_child{};
    ClosedStreams closed{};
  };

  // Starts the program in the layout's run/ directory.
  ProgramChild(const ProgramLayout& layout, Options options) {
    FileDescriptor child_end;
    if (options.output == Output::kPipe) {
      int fds[2];
      if (::pipe(fds) != 0) return;
      fd_.reset(fds[0]);
      child_end.reset(fds[1]);
    } else {
      fd_.reset(::posix_openpt(O_RDWR | O_NOCTTY));
      char name[128];
      const int master = fd_.get();
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
          ::ptsname_r(master, name, sizeof name) != 0)
        return;
      slave_ = name;
      const winsize size{25, 80, 0, 0};
      ::ioctl(master, TIOCSWINSZ, &size);
    }
    std::vector<std::string> args = options.args;
    std::string program = CUTBOX_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) {
      child_end.reset();
      if (options.output == Output::kPipe) err_file_ = err_path(layout, pid_);
      return;
    }
    fd_.reset();
    if (options.output == Output::kPipe) {
      ::setpgid(0, 0);
      const int in = ::open("/dev/null", O_RDONLY);
      const int err = ::open(err_path(layout, ::getpid()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0) ::_exit(126);
      ::dup2(in, STDIN_FILENO);
      ::dup2(child_end.get(), STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      for (const int fd : {in, err, child_end.release()})
        if (fd > STDERR_FILENO) ::close(fd);
    } else {
      ::setsid();
      const int tty = ::open(slave_.c_str(), O_RDWR);
      ::ioctl(tty, TIOCSCTTY, 0);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(tty, fd);
      if (tty > STDERR_FILENO) ::close(tty);
      // A terminal the screen is drawn on in UTF-8, whatever the tests run under.
      ::setenv("TERM", "xterm", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
    }
    if (::chdir(layout.run_dir().c_str()) != 0) ::_exit(126);
    if (options.closed.in) ::close(STDIN_FILENO);
    if (options.closed.out) ::close(STDOUT_FILENO);
    if (options.closed.err) ::close(STDERR_FILENO);
    if (options.in_child) options.in_child();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  ~ProgramChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_output();
  }
  ProgramChild(const ProgramChild&) = delete;
  ProgramChild& operator=(const ProgramChild&) = delete;

  bool started() const { return pid_ > 0 && fd_.is_open(); }
  pid_t pid() const { return pid_; }
  // The test's end of the output: the pipe, or the terminal's master side
  // (whose tcgetattr reads the modes the program set on the terminal).
  int output_end() const { return fd_.get(); }
  const std::string& output() const { return output_; }

  // Reads standard output until `text` has come; false at its end or after `limit`.
  bool read_until(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      if (!read_more(deadline)) return false;
    }
    return true;
  }

  // The test's end of standard output goes away: the pipe has no reader, the
  // terminal hangs up.
  void close_output() { fd_.reset(); }

  // Reads what is left of standard output and waits for the end; a child that
  // outlasts `limit` is killed.
  ProgramRun wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fd_.is_open() && read_more(deadline)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        run.timed_out = true;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    if (!run.timed_out && WIFEXITED(status)) {
      run.exited = true;
      run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      run.signal = WTERMSIG(status);
    }
    run.out = output_;
    if (!err_file_.empty()) err_ = read_file(err_file_);
    return run;
  }
  // Standard error of a run on a pipe, after wait().
  const std::string& err() const { return err_; }

 private:
  // False at the end of the output (a pipe's end, a terminal without its
  // program) or at the deadline.
  bool read_more(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!fd_.is_open() || left.count() <= 0) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = cutbox::read_some(fd_.get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  static std::string err_path(const ProgramLayout& layout, pid_t pid) {
    return layout.root() + "/child-" + std::to_string(pid) + ".err";
  }

  FileDescriptor fd_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string slave_;
  std::string output_;
  std::string err_file_;
  std::string err_;
};

// A run on a pipe to its end (killed after a minute): standard output and
// standard error.
struct ChildOutcome {
  ProgramRun run;
  std::string err;
};

inline ChildOutcome run_to_end(const ProgramLayout& layout, std::vector<std::string> args,
                               std::function<void()> in_child = {}) {
  ProgramChild child(layout, {.args = std::move(args), .in_child = std::move(in_child)});
  ChildOutcome o;
  o.run = child.wait(std::chrono::seconds(60));
  o.err = child.err();
  return o;
}

}  // namespace cutbox::testing
