// The built program when its screen goes away or a file may not grow: a pipe
// whose reader is gone, a terminal that hangs up, a file-size limit.  The run
// must still end by itself and leave the result and JSON files whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/json_reader.h"
#include "tests/support/problem_text.h"
#include "tests/support/program_child.h"

namespace cutbox::testing {
namespace {

using Output = ProgramChild::Output;

// The report ends with its two time lines.
bool ends_with_time_lines(const std::string& result) {
  static const std::regex kTimes(
      "\r\nPROGRAM STARTED AT [0-9:]{8}  [0-9-]{10},\r\n"
      "    \\.\\.\\.FINISHED AT [0-9:]{8}  [0-9-]{10}\\.\r\n$");
  return std::regex_search(result, kTimes);
}

constexpr const char* kInterrupted = "\r\nSEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL\r\n";
constexpr const char* kExampleValue = "\r\nFUNC.VALUE =   90.71336 \r\n";

// The echo's last line is written just before the search starts; the pause
// lets the search begin, after which a signal asks it to stop.
bool wait_for_the_search(ProgramChild& child) {
  if (!child.read_until("DELTA2 =")) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return true;
}

TEST(LostScreen, ReaderOfStandardOutputGoneLeavesTheResultAndJsonWhole) {
  struct Case {
    const char* name;
    std::string problem;
    std::vector<std::string> args;
    bool interrupt;       // the reader goes after the echo, then Ctrl-C (as with `| tee log`)
    const char* report;   // in the result file
    const char* outcome;  // in the JSON file
  };
  const Case cases[] = {
      {"quiet, the reader gone at once (as with | head)",
       worked_example_problem(),
       {"-q"},
       false,
       kExampleValue,
       "solved"},
      {"transcript and bells, the reader gone at once", worked_example_problem(), {}, false, kExampleValue, "solved"},
      // Ctrl-C goes to the whole pipeline: tee ends, and the program writes
      // its report to a pipe without reader.  The time limit only keeps a
      // missed signal from running for minutes.
      {"the reader gone, then Ctrl-C", slow_problem(), {"--time-limit", "60"}, true, kInterrupted, "interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    layout.write_problem(c.problem);
    const std::string json_path = layout.root() + "/result.json";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", json_path});
    ProgramChild child(layout, {args, Output::kPipe, {}});
    ASSERT_TRUE(child.started());
    if (c.interrupt) {
      ASSERT_TRUE(wait_for_the_search(child));
    }
    child.close_output();
    if (c.interrupt) ::kill(child.pid(), SIGINT);
    const ProgramRun run = child.wait();
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.status, 0);
    const std::string result = layout.result();
    EXPECT_NE(result.find(c.report), std::string::npos) << result;
    EXPECT_TRUE(ends_with_time_lines(result)) << result;
    const JsonValue json = JsonReader::parse(read_file(json_path));
    EXPECT_EQ(json["outcome"].text, c.outcome);
  }
}

TEST(Hangup, EndsTheSearchLikeSigtermAndLeavesTheResultAndJsonWhole) {
  struct Case {
    const char* name;
    Output output;
    int hangups;  // sent by the test; 0: the terminal itself hangs up
  };
  const Case cases[] = {
      // The kernel sends SIGHUP to the program as the session's leader, and
      // its screen's writes then fail with EIO.
      {"the terminal closes", Output::kTerminal, 0},
      // A closing terminal's shell and then the kernel each send one; the
      // second must not end the program at once as a second Ctrl-C does.
      {"two hangups", Output::kPipe, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    layout.write_problem(slow_problem());
    const std::string json_path = layout.root() + "/result.json";
    ProgramChild child(layout, {{"--time-limit", "60", "--json", json_path}, c.output, {}});
    ASSERT_TRUE(child.started());
    if (c.output == Output::kTerminal) {
      // The level bar (dark shade glyphs) is drawn once the search runs.
      ASSERT_TRUE(child.read_until("\xE2\x96\x93"));
      child.close_output();
    } else {
      ASSERT_TRUE(wait_for_the_search(child));
      for (int i = 0; i < c.hangups; ++i) ::kill(child.pid(), SIGHUP);
    }
    const ProgramRun run = child.wait();
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.status, 0);
    const std::string result = layout.result();
    EXPECT_NE(result.find(kInterrupted), std::string::npos) << result;
    EXPECT_TRUE(ends_with_time_lines(result)) << result;
    const JsonValue json = JsonReader::parse(read_file(json_path));
    EXPECT_EQ(json["outcome"].text, "interrupted");
    EXPECT_EQ(json["interruption"].text, "signal");
  }
}

TEST(FileSizeLimit, ResultFileCutShortByTheLimitEndsInTheDiskFullStop) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  ASSERT_TRUE(layout.run().exited);
  const std::string whole = layout.result();
  // Within the echo, which holds no clock times.
  constexpr rlim_t kLimit = 256;
  ASSERT_GT(whole.size(), kLimit);
  ProgramChild child(layout, {{}, Output::kPipe, [] {
                                const rlimit limit{kLimit, kLimit};
                                ::setrlimit(RLIMIT_FSIZE, &limit);
                              }});
  ASSERT_TRUE(child.started());
  const ProgramRun run = child.wait();
  EXPECT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\nDisk full in module CUTBOX   at address 0001:003D\n"), std::string::npos) << run.out;
  EXPECT_EQ(layout.result(), whole.substr(0, kLimit));
}

// The files of a folder, by name.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

constexpr const char* kOldJson = "{\"an earlier run\": true}\n";

// A JSON that cannot be written at the end is a line on standard error and,
// with --exit-status, status 6; an earlier JSON file stays as it was.
TEST(LostJson, AJsonThatCannotBeWrittenIsSaidAndHasAStatusOfItsOwn) {
  constexpr rlim_t kLimit = 256;  // well below the JSON of the worked example
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    bool limited;      // a file-size limit of kLimit bytes
    bool reader_gone;  // standard output without a reader from the start
    int status;
    const char* line;  // on standard error
  } cases[] = {
      {"a full device",
       {"--exit-status", "--json", "/dev/full"},
       false,
       false,
       6,
       "cutbox: cannot write the JSON file '/dev/full': No space left on device\n"},
      {"a full device without --exit-status",
       {"--json", "/dev/full"},
       false,
       false,
       0,
       "cutbox: cannot write the JSON file '/dev/full': No space left on device\n"},
      {"a file-size limit",
       {"--exit-status", "--json", "../DATA/run.json", "--result", "/dev/null"},
       true,
       false,
       6,
       "cutbox: cannot write the JSON file '../DATA/run.json': File too large\n"},
      {"standard output whose reader went away",
       {"--exit-status", "--json", "-"},
       false,
       true,
       6,
       "cutbox: cannot write the JSON file '(standard output)': Broken pipe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    const std::string json_path = layout.data_dir() + "/run.json";
    write_file(json_path, kOldJson);
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramChild child(layout, {args, Output::kPipe, [&] {
                                  if (!c.limited) return;
                                  const rlimit limit{kLimit, kLimit};
                                  ::setrlimit(RLIMIT_FSIZE, &limit);
                                }});
    ASSERT_TRUE(child.started());
    if (c.reader_gone) child.close_output();
    const ProgramRun run = child.wait();
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.status, c.status);
    const std::string err = child.err();
    EXPECT_TRUE(ends_with(err, c.line)) << err;
    EXPECT_EQ(read_file(json_path), kOldJson);
    for (const std::string& name : names_in(layout.data_dir())) EXPECT_NE(name.front(), '.') << "left beside it";
  }
}

// The JSON of the run replaces the earlier one only once it is whole: while
// the search runs, the earlier file is still there as it was.
TEST(LostJson, AnEarlierJsonStaysUntilTheNewOneIsWhole) {
  ProgramLayout layout;
  layout.write_problem(slow_problem());
  const std::string json_path = layout.data_dir() + "/run.json";
  write_file(json_path, kOldJson);
  ::chmod(json_path.c_str(), 0640);
  ProgramChild child(layout, {{"--time-limit", "1", "--exit-status", "--json", json_path}, Output::kPipe, {}});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(wait_for_the_search(child));
  EXPECT_EQ(read_file(json_path), kOldJson);
  const ProgramRun run = child.wait();
  EXPECT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.status, 3);
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["interruption"].text, "time limit");
  struct stat st {};
  ASSERT_EQ(::stat(json_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions of the file it replaced";
  EXPECT_EQ(names_in(layout.data_dir()), (std::vector<std::string>{"RESULT.QPL", "SYSIN.QPL", "run.json"}));
}

}  // namespace
}  // namespace cutbox::testing
