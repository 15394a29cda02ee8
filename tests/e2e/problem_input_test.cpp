// Where the problem comes from, on the real program: '-' reads standard input
// (a pipe or a redirected file) and needs the result file named, a name that
// is no regular file of a folder gets no result file beside it, and
// --lf-lines reads a file of lone line feeds as its CR LF twin.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/problem_text.h"
#include "tests/support/program_child.h"

namespace cutbox::testing {
namespace {

namespace fs = std::filesystem;

// Standard input from the file at `path`.
std::function<void()> input_from_file(const std::string& path) {
  return [path] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) ::_exit(126);
    ::close(fd);
  };
}

// Standard input from a pipe that a writer of its own fills with `bytes`.
std::function<void()> input_from_pipe(const std::string& bytes) {
  return [bytes] {
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(126);
    if (::fork() == 0) {
      ::close(fds[0]);
      static_cast<void>(write_all(fds[1], bytes));
      ::_exit(0);
    }
    ::close(fds[1]);
    if (::dup2(fds[0], STDIN_FILENO) < 0) ::_exit(126);
    ::close(fds[0]);
  };
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The result file without the two lines of clock readings at its end.
std::string before_times(const std::string& report) { return report.substr(0, report.find("PROGRAM STARTED AT ")); }

// The worked example's run on the file itself, as the others should read.
struct Reference {
  std::string transcript, report;
};
Reference reference_run() {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const ChildOutcome o = run_to_end(layout, {"-q", "../DATA/SYSIN.QPL", "../DATA/r.qpl"});
  return {before_times(o.run.out), before_times(read_file(layout.data_dir() + "/r.qpl"))};
}

// Each way in gives the worked example's transcript and report, and says
// nothing on standard error.
TEST(ProblemInput, StandardInputAndLoneLineFeedsReadAsTheFile) {
  const Reference reference = reference_run();
  ASSERT_NE(reference.report.find("FUNC.VALUE =   90.71336"), std::string::npos) << reference.report;
  const std::string lone_lf = without_carriage_returns(worked_example_problem());
  struct Case {
    const char* name;
    std::string problem;  // SYSIN.QPL
    std::vector<std::string> args;
    bool input_is_file;  // standard input is SYSIN.QPL, not a pipe of it
  };
  const Case cases[] = {
      {"'-' from a pipe", worked_example_problem(), {"-q", "-", "../DATA/r.qpl"}, false},
      {"'-' from a redirected file", worked_example_problem(), {"-q", "-", "../DATA/r.qpl"}, true},
      {"--problem - as '-'", worked_example_problem(), {"-q", "--problem", "-", "--result", "../DATA/r.qpl"}, false},
      {"--lf-lines on lone LFs", lone_lf, {"-q", "--lf-lines", "../DATA/SYSIN.QPL", "../DATA/r.qpl"}, false},
      {"--lf-lines on CR LF",
       worked_example_problem(),
       {"-q", "--lf-lines", "../DATA/SYSIN.QPL", "../DATA/r.qpl"},
       false},
      {"--lf-lines on lone LFs from a pipe", lone_lf, {"-q", "--lf-lines", "-", "../DATA/r.qpl"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    layout.write_problem(c.problem);
    const ChildOutcome o = run_to_end(
        layout, c.args, c.input_is_file ? input_from_file(layout.problem_path()) : input_from_pipe(c.problem));
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(before_times(o.run.out), reference.transcript);
    EXPECT_EQ(before_times(read_file(layout.data_dir() + "/r.qpl")), reference.report);
  }
}

// Without --lf-lines standard input of lone line feeds is read as the
// format says, and the hint names the option.
TEST(ProblemInput, LoneLineFeedsOnStandardInputGetTheHint) {
  ProgramLayout layout;
  const ChildOutcome o = run_to_end(layout, {"-q", "-", "../DATA/r.qpl"},
                                    input_from_pipe(without_carriage_returns(worked_example_problem())));
  EXPECT_EQ(o.run.status, 0);
  EXPECT_NE(o.run.out.find("\nInput past end of file in module CUTBOX"), std::string::npos) << o.run.out;
  EXPECT_EQ(o.err,
            "cutbox: standard input has line feeds but no carriage return: its lines must end with CR LF (read it as "
            "it is with --lf-lines, or convert it on the way with sed 's/$/\\r/')\n");
}

// A problem that is no regular file of a folder has no place for a result
// beside it, '-' none at all: refused with status 2 before anything is
// written, however standard input is given.  A result file that is standard
// input's own file is refused by the guard.
TEST(ProblemInput, NoResultFileIsNamedAfterWhatIsNotAFileOfAFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool input_is_problem;  // standard input is SYSIN.QPL, else /dev/null
    std::string err;
  };
  const std::string not_regular = "' is not a regular file in a folder of files, so no result file is named after it";
  const Case cases[] = {
      {"/dev/stdin of a regular file",
       {"-q", "/dev/stdin"},
       true,
       "cutbox: the problem file '/dev/stdin" + not_regular},
      {"/dev/fd/0 of a regular file", {"-q", "/dev/fd/0"}, true, "cutbox: the problem file '/dev/fd/0" + not_regular},
      {"/dev/null", {"-q", "/dev/null"}, false, "cutbox: the problem file '/dev/null" + not_regular},
      {"a directory", {"-q", "../DATA"}, false, "cutbox: the problem file '../DATA" + not_regular},
      {"'-' alone", {"-q", "-"}, true, "cutbox: '-' reads the problem from standard input: name the result file too"},
      {"'-' onto its own file",
       {"-q", "-", "../DATA/SYSIN.QPL"},
       true,
       "cutbox: the result file '../DATA/SYSIN.QPL' is the same file as the problem file '-'\n"},
  };
  const bool stray_before = fs::exists("/dev/stdin.result");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    const ChildOutcome o = run_to_end(
        layout, c.args, c.input_is_problem ? input_from_file(layout.problem_path()) : std::function<void()>{});
    EXPECT_EQ(o.run.status, 2);
    EXPECT_EQ(o.run.out, "");
    EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    EXPECT_EQ(read_file(layout.problem_path()), worked_example_problem());
    EXPECT_FALSE(layout.result_exists());
  }
  EXPECT_EQ(fs::exists("/dev/stdin.result"), stray_before);
}

// Typing a problem at a terminal would hold the run, and its lines end in
// line feeds: '-' on a terminal is refused.
TEST(ProblemInput, StandardInputOnATerminalIsRefused) {
  ProgramLayout layout;
  ProgramChild child(layout, {.args = {"-q", "-", "../DATA/r.qpl"}, .output = ProgramChild::Output::kTerminal});
  const ProgramRun run = child.wait(std::chrono::seconds(30));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("cutbox: '-' reads the problem from standard input, which is a terminal"), std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(layout.data_dir() + "/r.qpl"));
}

}  // namespace
}  // namespace cutbox::testing
