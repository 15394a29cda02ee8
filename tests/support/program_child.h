// The built program started with a command line in a layout's run/ directory
// and left running while the test goes on (beside another run, say):
// standard input from /dev/null, standard output and error kept in files, or
// any of the three streams closed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace cutbox::testing {

// Streams the program is started without.
struct ClosedStreams {
  bool in = false, out = false, err = false;
};

class ProgramChild {
 public:
  ProgramChild(const ProgramLayout& layout, const std::vector<std::string>& args, ClosedStreams closed = {}) {
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), CUTBOX_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string root = layout.root();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const std::string own = root + "/child-" + std::to_string(::getpid());
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open((own + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open((own + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (::chdir(layout.run_dir().c_str()) != 0 || in < 0 || out < 0 || err < 0) ::_exit(126);
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      for (const int fd : {in, out, err})
        if (fd > STDERR_FILENO) ::close(fd);
      if (closed.in) ::close(STDIN_FILENO);
      if (closed.out) ::close(STDOUT_FILENO);
      if (closed.err) ::close(STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    files_ = root + "/child-" + std::to_string(pid_);
  }
  ~ProgramChild() {
    if (pid_ > 0 && !finished_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ProgramChild(const ProgramChild&) = delete;
  ProgramChild& operator=(const ProgramChild&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the end; a run that outlasts `limit` is killed.
  ProgramRun wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ProgramRun result;
    if (pid_ <= 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        result.timed_out = true;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    finished_ = true;
    if (!result.timed_out && WIFEXITED(status)) {
      result.exited = true;
      result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
    }
    result.out = read_file(files_ + ".out");
    err_ = read_file(files_ + ".err");
    return result;
  }
  // Standard error of the run, after wait().
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  bool finished_ = false;
  std::string files_;
  std::string err_;
};

}  // namespace cutbox::testing
