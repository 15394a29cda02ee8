// The outputs of a run against the files a user owns, run through the real
// program: an output named for the problem file or for the other output is
// refused and nothing is touched; a result file another run holds is never
// written; closed standard streams lend their numbers to no output; a result
// pipe without a reader fails at once; the whole echo is on the disk before
// the search, however the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/problem_text.h"
#include "tests/support/program_child.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOldResult = "RESULT OF AN EARLIER RUN\r\n";
const std::string kAccessError = "\nPath/File access error in module CUTBOX   at address 0001:004B\n";

// Every entry of the scratch tree but the child's own output files: its kind
// and its bytes (a link's target).
std::map<std::string, std::string> tree_of(const ProgramLayout& layout) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(layout.root())) {
    const std::string name = fs::relative(e.path(), layout.root()).string();
    if (name.rfind("child-", 0) == 0) continue;
    if (e.is_symlink()) {
      tree[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      tree[name] = "file " + read_file(e.path().string());
    } else {
      tree[name] = "other";
    }
  }
  return tree;
}

// The lines before the two time lines at the end, which follow the clock.
std::string before_times(const std::string& report) { return report.substr(0, report.find("PROGRAM STARTED AT ")); }

bool ends_with_time_lines(const std::string& report) {
  const std::size_t started = report.find("PROGRAM STARTED AT ");
  return started != std::string::npos && report.find("    ...FINISHED AT ", started) != std::string::npos &&
         ends_with(report, ".\r\n");
}

// Waits until the file holds `text`, at most `limit`.
bool wait_for(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (read_file(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(SameFileGuard, OutputNamedForTheProblemOrTheOtherOutputIsRefusedTouchingNothing) {
  struct Case {
    const char* what;
    std::function<void(const ProgramLayout&)> arrange;  // in run/, beside p.qpl and r.qpl
    std::vector<std::string> args;
    std::string err;
  };
  const auto in_run = [](const ProgramLayout& l, const std::string& name) { return l.run_dir() + "/" + name; };
  const Case cases[] = {
      {"the same name",
       {},
       {"p.qpl", "p.qpl"},
       "cutbox: the result file 'p.qpl' is the same file as the problem file 'p.qpl'"},
      {"the same file through ./",
       {},
       {"p.qpl", "./p.qpl"},
       "cutbox: the result file './p.qpl' is the same file as the problem file 'p.qpl'"},
      {"a symbolic link to the problem",
       [&](const ProgramLayout& l) { fs::create_symlink("p.qpl", in_run(l, "link.qpl")); },
       {"p.qpl", "link.qpl"},
       "cutbox: the result file 'link.qpl' is the same file as the problem file 'p.qpl'"},
      {"a hard link to the problem",
       [&](const ProgramLayout& l) { fs::create_hard_link(in_run(l, "p.qpl"), in_run(l, "hard.qpl")); },
       {"p.qpl", "hard.qpl"},
       "cutbox: the result file 'hard.qpl' is the same file as the problem file 'p.qpl'"},
      {"the fixed problem file named as the result",
       {},
       {"--result", "../DATA/SYSIN.QPL"},
       "cutbox: the result file '../DATA/SYSIN.QPL' is the same file as the problem file '../DATA/SYSIN.QPL'"},
      {"the fixed problem file through a linked directory",
       [&](const ProgramLayout& l) { fs::create_directory_symlink("../DATA", in_run(l, "data")); },
       {"--result", "data/SYSIN.QPL"},
       "cutbox: the result file 'data/SYSIN.QPL' is the same file as the problem file '../DATA/SYSIN.QPL'"},
      {"the JSON file named for the problem",
       {},
       {"--json", "p.qpl", "p.qpl", "r.qpl"},
       "cutbox: the JSON file 'p.qpl' is the same file as the problem file 'p.qpl'"},
      {"the JSON file named for the result",
       {},
       {"--json", "r.qpl", "p.qpl", "r.qpl"},
       "cutbox: the JSON file 'r.qpl' is the same file as the result file 'r.qpl'"},
      {"both outputs one file yet to be created",
       {},
       {"--json", "new.qpl", "p.qpl", "../run/new.qpl"},
       "cutbox: the JSON file 'new.qpl' is the same file as the result file '../run/new.qpl'"},
      {"a link to nothing and the file it would create",
       [&](const ProgramLayout& l) { fs::create_symlink("made.qpl", in_run(l, "dangling.qpl")); },
       {"--json", "made.qpl", "p.qpl", "dangling.qpl"},
       "cutbox: the JSON file 'made.qpl' is the same file as the result file 'dangling.qpl'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    write_file(layout.run_dir() + "/p.qpl", worked_example_problem());
    write_file(layout.run_dir() + "/r.qpl", kOldResult);
    if (c.arrange) c.arrange(layout);
    const std::map<std::string, std::string> before = tree_of(layout);
    ProgramChild child(layout, {.args = c.args});
    const ProgramRun run = child.wait(std::chrono::seconds(20));
    EXPECT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(child.err(), c.err + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(tree_of(layout), before);
  }
}

TEST(SameFileGuard, DeviceNamedForBothOutputsIsNoConflict) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  ProgramChild child(layout, {.args = {"-q", "--json", "/dev/null", "--result", "/dev/null"}});
  const ProgramRun run = child.wait(std::chrono::seconds(20));
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(child.err(), "");
  EXPECT_NE(run.out.find("FUNC.VALUE =   90.71336 \n"), std::string::npos);
}

// A command line run by the shell in the layout's run/ directory, `cutbox`
// standing for the built program; the streams it does not redirect itself
// go to files that the tree leaves out.
struct ShellRun {
  int status = -1;
  std::string out, err;
};
ShellRun run_in_shell(const ProgramLayout& layout, const std::string& command_line) {
  const std::string out = layout.root() + "/child-out.txt", err = layout.root() + "/child-err.txt";
  const std::string script = "cutbox() { '" + std::string(CUTBOX_PROGRAM) + "' \"$@\"; }; cd '" + layout.run_dir() +
                             "' && { " + command_line + "; } </dev/null >'" + out + "' 2>'" + err + "'";
  const int status = std::system(script.c_str());
  ShellRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out);
  run.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Standard output or standard error redirected into a file the run reads or
// writes is refused like a named output, and the file stays as it was.
TEST(SameFileGuard, StandardStreamInAFileOfTheRunIsRefusedAndTheFileLeftAlone) {
  struct Case {
    const char* command_line;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"cutbox --json - p.qpl r.qpl >> p.qpl", 2, "",
       "cutbox: standard output is the same file as the problem file 'p.qpl'\n"},
      {"cutbox p.qpl r.qpl >> r.qpl", 2, "", "cutbox: standard output is the same file as the result file 'r.qpl'\n"},
      {"cutbox -q --json j.json p.qpl r.qpl 2>> j.json", 2,
       "cutbox: standard error is the same file as the JSON file 'j.json'\n", ""},
      {"cutbox --objective lib.so p.qpl r.qpl >> lib.so", 2, "",
       "cutbox: standard output is the same file as the objective library 'lib.so'\n"},
      {"cutbox >> ../DATA/SYSIN.QPL 2>&1", 0, "", ""},
      {"cutbox >> ../DATA/SYSIN.QPL", 0, "",
       "cutbox: standard output is the same file as the problem file '../DATA/SYSIN.QPL'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    write_file(layout.run_dir() + "/p.qpl", worked_example_problem());
    write_file(layout.run_dir() + "/r.qpl", kOldResult);
    write_file(layout.run_dir() + "/j.json", "{}\n");
    write_file(layout.run_dir() + "/lib.so", "a library");
    const std::map<std::string, std::string> before = tree_of(layout);
    const ShellRun run = run_in_shell(layout, c.command_line);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(tree_of(layout), before);
  }
}

TEST(SameFileGuard, StandardStreamsOnDevicesAndFilesOfTheirOwnNeverCollide) {
  ProgramLayout layout;
  write_file(layout.run_dir() + "/p.qpl", worked_example_problem());
  for (const char* command_line : {"cutbox -q p.qpl r.qpl >/dev/null 2>&1", "cutbox -q p.qpl r.qpl >>log.txt 2>&1",
                                   "cutbox -q --json - p.qpl r.qpl 2>/dev/null | cat >/dev/null"}) {
    SCOPED_TRACE(command_line);
    const ShellRun run = run_in_shell(layout, command_line);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(read_file(layout.run_dir() + "/r.qpl").find("FUNC.VALUE =   90.71336 \r\n"), std::string::npos);
  }
  EXPECT_NE(read_file(layout.run_dir() + "/log.txt").find("FUNC.VALUE =   90.71336 \n"), std::string::npos);
}

// While one run searches, every other run that names its result file refuses
// at once; the first run's report comes out whole.
TEST(HeldOutputFiles, SecondRunOnTheSameResultFileRefusesAndOneJsonFileIsNeverMixed) {
  ProgramLayout layout;
  layout.write_problem(slow_problem(20));
  write_file(layout.data_dir() + "/OTHER.QPL", worked_example_problem());
  ProgramChild first(layout, {.args = {"-q", "--time-limit", "2", "--json", "../DATA/FIRST.json"}});
  // The echo is on the disk once the first run holds the file and searches.
  ASSERT_TRUE(wait_for(layout.result_path(), "DELTA2 = ", std::chrono::seconds(20)));

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"the fixed files: the fatal stop", {}, 0, kAccessError, ""},
      {"the result file named",
       {"-q", "../DATA/OTHER.QPL", "../DATA/RESULT.QPL"},
       2,
       "",
       "cutbox: the result file '../DATA/RESULT.QPL' is in use by another run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramChild second(layout, {.args = c.args});
    const ProgramRun run = second.wait(std::chrono::seconds(5));
    EXPECT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(second.err(), c.err);
  }
  EXPECT_FALSE(fs::exists(layout.data_dir() + "/SECOND.QPL"));
  {
    // One JSON file for two runs mixes nothing: each replaces it whole, and
    // the run that ends last stands.
    ProgramChild second(layout,
                        {.args = {"-q", "--json", "../DATA/FIRST.json", "../DATA/OTHER.QPL", "../DATA/SECOND.QPL"}});
    const ProgramRun run = second.wait(std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0);
    const std::string json = read_file(layout.data_dir() + "/FIRST.json");
    EXPECT_NE(json.find("\"outcome\": \"solved\""), std::string::npos) << json;
    EXPECT_TRUE(ends_with(json, "\n}\n")) << json;
  }

  const ProgramRun run = first.wait();
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  const std::string report = layout.result();
  EXPECT_EQ(report.rfind("M =            20 \r\n", 0), 0u) << report.substr(0, 40);
  EXPECT_EQ(report.find("M =            3 "), std::string::npos);
  EXPECT_NE(report.find("\r\nTIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL\r\n"), std::string::npos);
  EXPECT_TRUE(ends_with_time_lines(report));
  const std::string json = read_file(layout.data_dir() + "/FIRST.json");
  EXPECT_EQ(json.rfind("{\n  \"program\": \"cutbox\",", 0), 0u) << json;
  EXPECT_NE(json.find("\"interruption\": \"time limit\""), std::string::npos);
}

// A stream the program starts without is /dev/null to it: the result file
// and the JSON file hold what they hold after a run with all three open.
TEST(ClosedStandardStreams, NoOutputFileTakesTheirPlace) {
  ProgramLayout reference;
  reference.write_problem(worked_example_problem());
  ProgramChild plain(reference, {});
  ASSERT_EQ(plain.wait(std::chrono::seconds(20)).status, 0);
  const std::string expected = before_times(reference.result());

  struct Case {
    const char* what;
    ClosedStreams closed;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"standard output", {false, true, false}, {"-q", "--json", "../DATA/RUN.json"}},
      {"standard input and output", {true, true, false}, {"--json", "../DATA/RUN.json"}},
      {"standard error", {false, false, true}, {"-q", "--json", "../DATA/RUN.json"}},
      {"all three", {true, true, true}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    ProgramChild child(layout, {.args = c.args, .closed = c.closed});
    const ProgramRun run = child.wait(std::chrono::seconds(20));
    EXPECT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
    EXPECT_EQ(run.status, 0);
    const std::string report = layout.result();
    EXPECT_EQ(before_times(report), expected);
    EXPECT_TRUE(ends_with_time_lines(report)) << report;
    if (c.args.empty()) continue;
    const std::string json = read_file(layout.data_dir() + "/RUN.json");
    EXPECT_EQ(json.rfind("{\n  \"program\": \"cutbox\",", 0), 0u) << json;
    EXPECT_TRUE(ends_with(json, "\n}\n")) << json;
    EXPECT_EQ(json.find("M ="), std::string::npos) << json;
  }
}

// A result file that names standard output (a pipe here) gets it alone: the
// report's bytes as the result file holds them, the transcript on standard
// error, never the two mixed.
TEST(ResultOnStandardOutput, StandardOutputCarriesTheReportAloneAndTheTranscriptGoesToStandardError) {
  ProgramLayout reference;
  reference.write_problem(worked_example_problem());
  ProgramChild plain(reference, {.args = {"-q"}});
  const ProgramRun transcript = plain.wait(std::chrono::seconds(20));
  ASSERT_EQ(transcript.status, 0);
  const std::string report = before_times(reference.result());

  for (const std::string path : {"/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(path);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    ProgramChild child(layout, {.args = {"--problem", "../DATA/SYSIN.QPL", "--result", path}});
    const ProgramRun run = child.wait(std::chrono::seconds(20));
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(before_times(run.out), report);
    EXPECT_TRUE(ends_with_time_lines(run.out)) << run.out;
    EXPECT_EQ(before_times(child.err()), before_times(transcript.out));
  }
  {
    // On a terminal standard error is the same terminal: the transcript has
    // nowhere else to go and is left out, and no screen is drawn.
    SCOPED_TRACE("a terminal");
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    ProgramChild child(layout, {.args = {"--problem", "../DATA/SYSIN.QPL", "--result", "/dev/stdout"},
                                .output = ProgramChild::Output::kTerminal});
    ASSERT_TRUE(child.read_until("    ...FINISHED AT "));
    ASSERT_TRUE(child.read_until(".\r\r\n"));
    const ProgramRun run = child.wait(std::chrono::seconds(20));
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    // The terminal turns every line feed into CR LF, the report's own CR included.
    std::string shown = run.out;
    for (std::size_t at; (at = shown.find("\r\r\n")) != std::string::npos;) shown.erase(at, 1);
    EXPECT_EQ(before_times(shown), report);
  }
  {
    SCOPED_TRACE("with --json -");
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    ProgramChild child(layout, {.args = {"--json", "-", "--problem", "../DATA/SYSIN.QPL", "--result", "/dev/stdout"}});
    const ProgramRun run = child.wait(std::chrono::seconds(20));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(child.err(),
              "cutbox: the result file '/dev/stdout' is standard output, which --json - writes the JSON to\n");
  }
}

TEST(ResultPipe, WithoutAReaderTheRunStopsAtOnce) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named on the command line" : "the fixed result file");
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    ASSERT_EQ(::mkfifo(layout.result_path().c_str(), 0644), 0);
    ProgramChild child(layout, {.args = named ? std::vector<std::string>{"-q", "--result", "../DATA/RESULT.QPL"}
                                              : std::vector<std::string>{}});
    const ProgramRun run = child.wait(std::chrono::seconds(10));
    EXPECT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kAccessError);
    // The stop text stays as it is; standard error names the file and why.
    EXPECT_EQ(child.err(), "cutbox: cannot open result file '../DATA/RESULT.QPL': No such device or address\n");
  }
}

TEST(ResultPipe, WithAReaderTheReportGoesThroughIt) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  ASSERT_EQ(::mkfifo(layout.result_path().c_str(), 0644), 0);
  const int reader = ::open(layout.result_path().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ProgramChild child(layout, {.args = {"-q"}});
  // The report is far smaller than a pipe's buffer: the run ends unread.
  const ProgramRun run = child.wait(std::chrono::seconds(20));
  EXPECT_EQ(run.status, 0);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(report.rfind("M =            3 \r\n", 0), 0u) << report;
  EXPECT_NE(report.find("FUNC.VALUE =   90.71336 \r\n"), std::string::npos);
  EXPECT_TRUE(ends_with_time_lines(report));
}

// Nine variables echo more than one block of 512 bytes and search for long:
// a run killed during the search leaves the whole echo, not just its first
// block.
TEST(EchoOnDisk, RunKilledDuringTheSearchLeavesTheWholeEcho) {
  ProgramLayout layout;
  layout.write_problem(slow_problem(9));
  ProgramChild child(layout, {.args = {"-q"}});
  const std::string last_echo_line = "DELTA2 = .05 \r\n";
  const bool echoed = wait_for(layout.result_path(), last_echo_line, std::chrono::seconds(3));
  ::kill(child.pid(), SIGKILL);
  const ProgramRun run = child.wait();
  EXPECT_TRUE(echoed);
  EXPECT_EQ(run.signal, SIGKILL) << "the search ended before it was killed";
  const std::string file = layout.result();
  EXPECT_GT(file.size(), 512u);
  EXPECT_EQ(file.rfind("M =            9 \r\n", 0), 0u);
  EXPECT_TRUE(ends_with(file, "  DELTA_FUNC = .001 \r\n" + last_echo_line)) << file;
}

}  // namespace
}  // namespace cutbox::testing
