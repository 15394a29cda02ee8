// The exact mode and the check after the search under a process limit that
// lets no thread start: the built program runs as a child with RLIMIT_NPROC
// at one, enumerates on its calling thread alone and writes the same report
// as without the limit.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/problem_text.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

// A user of its own for the limited runs: the limit counts every process of
// the user, so none of the other tests may run as it.
constexpr uid_t kLimitedUser = 47213;

// In a child: at most one process (itself), so that every new thread fails.
// Root is exempt from the limit and becomes the user of its own first.
bool limit_to_one_process() {
  const rlimit one{1, 1};
  if (::setrlimit(RLIMIT_NPROC, &one) != 0) return false;
  if (::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0) return false;
    if (::setresgid(kLimitedUser, kLimitedUser, kLimitedUser) != 0) return false;
    if (::setresuid(kLimitedUser, kLimitedUser, kLimitedUser) != 0) return false;
  }
  return true;
}

// Whether the limit stops a thread here: 0 it does, 1 the thread started, 2
// the limit could not be set.
int probe_limit() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!limit_to_one_process()) ::_exit(2);
    try {
      std::thread([] {}).join();
    } catch (const std::system_error&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// The program on the layout's default paths; true when it exited with 0.
bool run(const ProgramLayout& layout, const std::vector<std::string>& args, bool limited) {
  const std::string program = layout.root() + "/cutbox";  // the copy open_to_everyone() made
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (limited) {
      if (!limit_to_one_process()) ::_exit(126);
      // The leak checker of a sanitizer build stops the process on a thread
      // of its own at exit, which the limit forbids.
      const char* options = std::getenv("ASAN_OPTIONS");
      const std::string with_no_leaks = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
      ::setenv("ASAN_OPTIONS", with_no_leaks.c_str(), 1);
    }
    if (::chdir(layout.run_dir().c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The result file without its two time lines.
std::string without_times(const std::string& report) {
  std::string::size_type end = report.size();
  for (int line = 0; line < 2 && end > 0; ++line) end = report.rfind("\r\n", end - 3) + 2;
  return report.substr(0, end);
}

TEST(ThreadLimit, ExactModeAndCheckRunOnTheCallingThreadAloneWithTheSameReport) {
  switch (probe_limit()) {
    case 1: GTEST_SKIP() << "RLIMIT_NPROC is not enforced on this system";
    case 2: GTEST_SKIP() << "RLIMIT_NPROC cannot be set, or no user of its own taken";
    default: break;
  }
  // cutbox-make-problem 13 2 --coarse: 13 * 2^12 candidates, four chunks of
  // work, and a search of the check that ends in a few milliseconds.
  Problem p;
  p.XMIN = {-44, 20, -15, 1, 2, 45, -36, 28, -22, 36, -35, -44, -50};
  p.XMAX = {-41.5f, 29, -12, 21, 6, 47, 106.5f, 37, -20, 175, -31, -31, -39};
  p.K = {.5f, .5f, .5f, 1, 1, 1, .5f, 2, 1, .5f, 1, 2, -1};
  p.A = 68.5f;
  p.DELTA1 = .05f;
  p.DELTA_FUNC = .01f;
  p.DELTA2 = .1f;
  ProgramLayout layout;
  layout.write_problem(problem_text(p));
  layout.open_to_everyone();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--exact"}, std::vector<std::string>{"--verify", "--threads", "4"}}) {
    SCOPED_TRACE(args.front());
    ASSERT_TRUE(run(layout, args, false));
    const std::string free_report = layout.result();
    std::filesystem::remove(layout.result_path());
    ASSERT_TRUE(run(layout, args, true)) << "the limited run ended with a fault";
    const std::string limited_report = layout.result();
    EXPECT_EQ(without_times(limited_report), without_times(free_report));
    EXPECT_NE(limited_report.find("FINISHED AT"), std::string::npos) << "the whole report";
  }
}

}  // namespace
}  // namespace cutbox::testing
