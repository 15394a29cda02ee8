// Runs the built program in a scratch layout: DATA/ beside run/, the working
// directory, as the fixed paths ../DATA/SYSIN.QPL and ../DATA/RESULT.QPL need.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace cutbox::testing {

// How a run ended: its exit status (or the signal that killed it) and
// everything it wrote to standard output.
struct ProgramRun {
  bool exited = false;  // ended by itself, not by a signal or the time limit
  int status = -1;      // the exit status when it exited
  int signal = 0;       // the signal that ended it otherwise
  bool timed_out = false;
  std::string out;
};

// Every file of the program's run: the problem, the result, the working directory.
class ProgramLayout {
 public:
  ProgramLayout() : data_(dir_.path() + "/DATA"), run_(dir_.path() + "/run") {
    std::filesystem::create_directory(data_);
    std::filesystem::create_directory(run_);
  }

  const std::string& root() const { return dir_.path(); }
  const std::string& data_dir() const { return data_; }
  const std::string& run_dir() const { return run_; }
  std::string problem_path() const { return data_ + "/SYSIN.QPL"; }
  std::string result_path() const { return data_ + "/RESULT.QPL"; }

  void write_problem(const std::string& bytes) const { write_file(problem_path(), bytes); }
  std::string result() const { return read_file(result_path()); }
  bool result_exists() const {
    struct stat st {};
    return ::lstat(result_path().c_str(), &st) == 0;
  }

  // Lets the unprivileged user in: the scratch tree open to all, the program
  // copied inside it (the build tree may be closed to that user).
  void open_to_everyone() {
    for (const std::string& d : {root(), data_, run_}) ::chmod(d.c_str(), 0777);
    program_ = root() + "/cutbox";
    std::filesystem::copy_file(CUTBOX_PROGRAM, program_, std::filesystem::copy_options::overwrite_existing);
    ::chmod(program_.c_str(), 0755);
  }

  // Runs the program with standard input from /dev/null (no key wait) and
  // standard output captured; a run that outlasts `limit` is killed.  With
  // `unprivileged` and a root caller, it runs as nobody:nogroup, where file
  // permissions apply (call open_to_everyone() first).  `arguments` follow
  // the program's name on its command line.
  ProgramRun run(bool unprivileged = false, std::chrono::milliseconds limit = std::chrono::seconds(60),
                 const std::vector<std::string>& arguments = {}) const {
    const std::string program = program_.empty() ? std::string(CUTBOX_PROGRAM) : program_;
    std::vector<std::string> args;
    if (unprivileged && ::geteuid() == 0)
      args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program};
    else
      args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    ChildOptions options;
    options.limit = limit;
    options.own_group = true;
    const ChildEnd end = in_child(
        [&] {
          const int in = ::open("/dev/null", O_RDONLY);
          ::dup2(in, STDIN_FILENO);
          if (::chdir(run_.c_str()) != 0) return 126;
          ::execvp(argv[0], argv.data());
          return 127;
        },
        options);
    ProgramRun result;
    result.out = end.output;
    result.timed_out = end.timed_out;
    if (!end.timed_out && WIFEXITED(end.status)) {
      result.exited = true;
      result.status = WEXITSTATUS(end.status);
    } else if (WIFSIGNALED(end.status)) {
      result.signal = WTERMSIG(end.status);
    }
    return result;
  }

 private:
  ScratchDir dir_;
  std::string data_, run_;
  std::string program_;
};

struct Finished {
  int status = -1;  // as waitpid gives it
  std::string out, err;
  double seconds = 0;
  bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs the program with `args` in the layout's run/ directory with standard
// input from /dev/null and the two output streams in files.  `meanwhile` is
// called with the child's id and the path of its standard output while it runs.
inline Finished run_cutbox(const ProgramLayout& layout, const std::vector<std::string>& args,
                           const std::function<void(pid_t, const std::string&)>& meanwhile = {}) {
  const std::string out_path = layout.root() + "/stdout.txt";
  const std::string err_path = layout.root() + "/stderr.txt";
  const auto start = std::chrono::steady_clock::now();
  ChildOptions options;
  if (meanwhile) options.meanwhile = [&](pid_t pid) { meanwhile(pid, out_path); };
  const ChildEnd end = in_child(
      [&] {
        if (::chdir(layout.run_dir().c_str()) != 0) return 127;
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<char*> argv;
        std::string program = CUTBOX_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 127;
      },
      options);
  Finished f;
  f.status = end.status;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.out = read_file(out_path);
  f.err = read_file(err_path);
  return f;
}

// True when the text ends with `tail`.
inline bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// True when a transcript ends as that of a run that reached its report: its
// last line is the finishing time, and no bell is anywhere in it (the bells
// belong to the drawn screen).
inline bool ends_as_finished_transcript(const std::string& out) {
  const std::size_t finished = out.rfind("\n    ...FINISHED AT ");
  return finished != std::string::npos && out.find('\n', finished + 1) == out.size() - 1 && ends_with(out, ".\n") &&
         out.find('\a') == std::string::npos;
}

}  // namespace cutbox::testing
