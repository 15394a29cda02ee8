// The built program on a real terminal (tmux at 80 by 25, the pane read back
// with capture-pane; resized, or the program stopped and resumed, during a
// run) and with its standard output redirected to a file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/console.h"
#include "tests/support/problem_text.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

// The glyphs of the progress screen as the terminal shows them.
const std::string kShade = "\xE2\x96\x93";  // U+2593, code page 437 character 178
const std::string kLine = "\xE2\x94\x80";   // U+2500, 196
const std::string kTick = "\xE2\x94\xB4";   // U+2534, 193

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kRuler = repeat(repeat(kLine, 19) + kTick, 4);
const std::string kLabels = std::string(18, ' ') + "10" + std::string(18, ' ') + "20" + std::string(18, ' ') + "30" +
                            std::string(18, ' ') + "40";

bool tmux_available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The built program in a tmux session of its own (a private server), 80
// columns by 25 rows without a status line.  The pane stays after the
// program ends: a marker file tells that it has ended.
class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed (scripts/install-dependencies installs it)";
    socket_ = layout.root() + "/tmux.sock";
    write_file(layout.root() + "/tmux.conf", "set -g status off\n");
    done_ = layout.root() + "/done";
  }
  void TearDown() override {
    if (started_) std::system((tmux() + " kill-server >/dev/null 2>&1").c_str());
  }

  std::string tmux() const { return "env -u TMUX tmux -u -S " + socket_; }

  void start() {
    const std::string command = "cd " + layout.run_dir() + " && " + CUTBOX_PROGRAM + "; touch " + done_ + "; sleep 600";
    const std::string start = tmux() + " -f " + layout.root() + "/tmux.conf new-session -d -s run -x 80 -y 25 '" +
                              command + "'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    started_ = true;
  }
  bool ended() const { return ::access(done_.c_str(), F_OK) == 0; }
  void wait_for_end() { ASSERT_TRUE(wait_until([this] { return ended(); }, std::chrono::seconds(60))); }

  // The 25 rows of the pane, trailing blanks removed by capture-pane.
  std::vector<std::string> rows() const {
    const std::string text = command_output(tmux() + " capture-pane -p -t run");
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(text.substr(start, end - start));
    out.resize(25);
    return out;
  }
  bool shows(const std::string& row_text) const {
    for (const std::string& r : rows())
      if (r == row_text) return true;
    return false;
  }
  // Its terminal is in raw mode from the start of the pause: a key typed
  // during the pause is neither echoed nor taken (it goes with the keyboard
  // buffer), and the key after the pause ends the program.
  void press_key_when_waiting() {
    const std::string tty = command_output(tmux() + " display -p -t run '#{pane_tty}'");
    const std::string stty = "stty -a -F " + tty.substr(0, tty.find('\n')) + " 2>/dev/null";
    ASSERT_TRUE(wait_until([&] { return command_output(stty).find("-icanon") != std::string::npos; },
                           std::chrono::seconds(30)));
    std::system((tmux() + " send-keys -t run y").c_str());
    std::this_thread::sleep_for(kKeyWaitPause + std::chrono::milliseconds(400));
    EXPECT_FALSE(ended()) << "the key typed during the pause was taken";
    std::system((tmux() + " send-keys -t run x").c_str());
  }

  // Each row against its expected text; an expected row of the form
  // "regex:..." is matched as a regular expression.
  static void expect_rows(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < 25; ++i) {
      SCOPED_TRACE("row " + std::to_string(i + 1));
      const std::string want = i < expected.size() ? expected[i] : "";
      if (want.rfind("regex:", 0) == 0)
        EXPECT_TRUE(std::regex_match(actual[i], std::regex(want.substr(6)))) << actual[i];
      else
        EXPECT_EQ(actual[i], want);
    }
  }

  ProgramLayout layout;
  std::string socket_, done_;
  bool started_ = false;
};

TEST_F(TerminalRun, ExampleEndsWithTheReportFromRowOne) {
  layout.write_problem(worked_example_problem());
  start();
  wait_for_end();
  expect_rows(rows(), {
                          "",
                          "THE RESULT OF OPTIMIZATION:",
                          "VECTOR-ARGUMENT:",
                          "No.i           Xi opt",
                          " 1             10",
                          " 2             2.5",
                          " 3             5",
                          "",
                          "FUNC.VALUE =   90.71336",
                          "",
                          "SUM OF RECURSIONS =  0      DEPTH OF RECURSION =  0",
                          "SUM OF SUPPORT CONSTR. FAILURES =  0",
                          "",
                          R"(regex:PROGRAM STARTED AT \d\d:\d\d:\d\d  \d\d-\d\d-\d{4},)",
                          R"(regex:    \.\.\.FINISHED AT \d\d:\d\d:\d\d  \d\d-\d\d-\d{4}\.)",
                      });
}

TEST_F(TerminalRun, CutShortProblemStopsAndWaitsForOneKey) {
  // The file ends after the value of DELTA_FUNC: item 13 is past its end.
  std::string text = worked_example_problem();
  text.erase(text.find("BAND DELTA2"));
  layout.write_problem(text);
  start();
  ASSERT_TRUE(wait_until([this] { return shows("Hit any key to return to system"); }, std::chrono::seconds(30)));
  press_key_when_waiting();
  wait_for_end();
  const std::vector<std::string> echo = {
      "M =            3",    "",   "No.i            XMINi         XMAXi",
      " 1             0             10", " 2             0             10", " 3            -5             5",
      "",                    "No.i            Ki", " 1             1", " 2             2", " 3            -1", "",
      "A =            10"};
  std::vector<std::string> expected(6, "");
  expected.insert(expected.end(), echo.begin(), echo.end());
  expected.push_back(R"(regex:Input past end of file in module \S+ +at address [0-9A-F]{4}:[0-9A-F]{4})");
  expected.push_back("");
  expected.push_back("Hit any key to return to system");
  // Neither key is echoed.
  expect_rows(rows(), expected);
  // The result file keeps the echo written before the failing item, the open
  // line of A included.
  const std::string result = layout.result();
  EXPECT_EQ(result.substr(result.rfind("\r\n") + 2), "A =            10           ");
  EXPECT_EQ(result.rfind("M =            3 \r\n", 0), 0u);
}

TEST_F(TerminalRun, EmptyFeasibleSetStopsUnderTheProgressFrame) {
  // x1 + 2 x2 - x3 reaches 35 at most in the box: 1000 is out of reach.
  layout.write_problem(worked_example_with_balance("1000"));
  start();
  ASSERT_TRUE(wait_until([this] { return shows("Hit any key to return to system"); }, std::chrono::seconds(30)));
  press_key_when_waiting();
  wait_for_end();
  // The frame over the first six echo rows; the level bar of level 0 is
  // empty and row 6 is a full line.  The message lands on row 7; the stop's
  // text goes to standard output at the cursor, over the echo rows below.
  expect_rows(rows(), {
                          "",
                          "CURRENT RECURSION LEVEL:",
                          "",
                          kRuler,
                          kLabels,
                          repeat(kLine, 80),
                          "PERMITABLE SET IS EMPTY",
                          "",
                          "No.i            XMINi         XMAXi",
                          R"(regex:STOP in module \S+ +at address [0-9A-F]{4}:[0-9A-F]{4})",
                          " 2             0             10",
                          "Hit any key to return to system",
                          "",
                          "No.i            Ki",
                          " 1             1",
                          " 2             2",
                          " 3            -1",
                          "",
                          "A =            1000",
                          "",
                          "DELTA1 = .01  DELTA_FUNC = .001",
                          "DELTA2 = .05",
                      });
}

TEST_F(TerminalRun, LevelBarShowsWhileALongerSearchRuns) {
  // Ten variables: the search recurses ten levels deep and runs for about a second.
  Problem p;
  p.XMIN = {3, 4, 1, 2, 4, 1, 3, 3, 1, 0};
  p.XMAX = {6, 8, 6, 8, 7, 5, 5, 9, 4, 4};
  p.K = std::vector<float>(10, 1);
  p.A = 36;
  layout.write_problem(problem_text(p));
  start();
  std::vector<std::string> during;
  const bool bar_seen = wait_until(
      [&] {
        during = rows();
        return during[2].rfind(kShade + kShade, 0) == 0;
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(bar_seen) << "no level bar seen before the end of the search";
  SCOPED_TRACE(during[2]);
  // Row 3: an even number of shade characters, then blanks (trimmed).
  std::string bar = during[2];
  int shades = 0;
  while (bar.rfind(kShade, 0) == 0) {
    bar.erase(0, kShade.size());
    ++shades;
  }
  EXPECT_EQ(bar, "");
  EXPECT_GE(shades, 2);
  EXPECT_LE(shades, 79);
  EXPECT_EQ(during[0].rfind("EXPLORED DOMAIN ", 0), 0u) << during[0];
  EXPECT_NE(during[0].find(" CRITERION ="), std::string::npos) << during[0];
  EXPECT_EQ(during[1], "CURRENT RECURSION LEVEL:");
  EXPECT_EQ(during[3], kRuler);
  EXPECT_EQ(during[4], kLabels);
  EXPECT_EQ(during[5], repeat(kLine, 80));
  wait_for_end();
  const std::vector<std::string> after = rows();
  EXPECT_EQ(after[1], "THE RESULT OF OPTIMIZATION:");
  EXPECT_EQ(after[14], "");
  EXPECT_EQ(after[15].rfind("FUNC.VALUE =", 0), 0u) << after[15];
  for (int r = 0; r < 25; ++r) EXPECT_EQ(after[static_cast<std::size_t>(r)].find(kShade), std::string::npos);
}

// The slow problem's search, stopped by SIGINT, reports the same point
// whenever the stop comes: only the count of recursions tells how far it got.
// The screen it ends with is what the virtual screen holds then, as for a
// search run to its end; the line that says it was cut short follows it.
const std::vector<std::string> kInterruptedSlowReport = {
    " 6             15",
    " 7             16",
    " 8             17",
    " 9             18",
    " 10            19",
    " 11            5",
    " 12            0",
    " 13            0",
    " 14            0",
    " 15            0",
    " 16            0",
    " 17            0",
    " 18            0",
    " 19            0",
    " 20            0",
    "",
    "FUNC.VALUE =   2491.958",
    "",
    R"(regex:SUM OF RECURSIONS =  \d+ +DEPTH OF RECURSION =  \d+)",
    "SUM OF SUPPORT CONSTR. FAILURES =  0",
    "",
    R"(regex:PROGRAM STARTED AT \d\d:\d\d:\d\d  \d\d-\d\d-\d{4},)",
    R"(regex:    \.\.\.FINISHED AT \d\d:\d\d:\d\d  \d\d-\d\d-\d{4}\.)",
    "SEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL",
};

// The pane's process (the shell, leader of the program's process group) and
// its terminal.
struct PaneProcess {
  pid_t group = 0;
  std::string tty;
};

class ScreenRepaint : public TerminalRun {
 protected:
  PaneProcess pane() const {
    const std::string line = command_output(tmux() + " display -p -t run '#{pane_pid} #{pane_tty}'");
    const std::size_t blank = line.find(' ');
    return {static_cast<pid_t>(std::stol(line)), line.substr(blank + 1, line.find('\n') - blank - 1)};
  }
  // The program, the shell's one child: Ctrl-C would end the shell too.
  void interrupt_the_program() const {
    const pid_t shell = pane().group;
    const std::string children = read_file("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    ASSERT_FALSE(children.empty());
    ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(children)), SIGINT), 0);
  }
  void start_the_slow_search() {
    layout.write_problem(slow_problem());
    start();
    ASSERT_TRUE(wait_until([this] { return shows("CURRENT RECURSION LEVEL:"); }, std::chrono::seconds(30)));
  }
};

TEST_F(ScreenRepaint, ShrunkTerminalShowsTheSizeItNeedsAndIsRepaintedWhenLargeAgain) {
  start_the_slow_search();
  ASSERT_EQ(std::system((tmux() + " resize-window -t run -x 60 -y 20").c_str()), 0);
  // In place of the screen, one line; nothing of the screen is drawn over it.
  ASSERT_TRUE(wait_until([this] { return shows("cutbox: the screen needs 80x24, the terminal is 60x20"); },
                         std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expect_rows(rows(), {"cutbox: the screen needs 80x24, the terminal is 60x20"});
  ASSERT_EQ(std::system((tmux() + " resize-window -t run -x 80 -y 25").c_str()), 0);
  ASSERT_TRUE(wait_until([this] { return shows("CURRENT RECURSION LEVEL:"); }, std::chrono::seconds(10)));
  interrupt_the_program();
  wait_for_end();
  expect_rows(rows(), kInterruptedSlowReport);
}

TEST_F(ScreenRepaint, ResumedProgramRepaintsTheWholeScreen) {
  start_the_slow_search();
  const PaneProcess p = pane();
  // Ctrl-Z and fg: the program stops, the shell writes its lines on the
  // terminal, and the program goes on.
  ASSERT_EQ(::kill(-p.group, SIGSTOP), 0);
  write_file(p.tty, "\r\n[1]+  Stopped                 cutbox\r\n$ fg\r\ncutbox\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(-p.group, SIGCONT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  interrupt_the_program();
  wait_for_end();
  expect_rows(rows(), kInterruptedSlowReport);
}

// Standard output redirected to a file: a plain transcript of the text flow.
TEST(Transcript, HoldsTheTextFlowWithoutEscapeSequences) {
  struct Case {
    const char* name;
    std::string problem;
    std::string expected_flow;  // the transcript from its start, up to the times
  };
  // The six rows of the progress screen above the echo are no lines of the flow.
  const std::string echo_before_A =
      "M =            3 \n\nNo.i            XMINi         XMAXi\n"
      " 1             0             10 \n 2             0             10 \n 3            -5             5 \n\n"
      "No.i            Ki\n 1             1 \n 2             2 \n 3            -1 \n\n";
  const std::string tolerances = "\n\nDELTA1 = .01  DELTA_FUNC = .001 \nDELTA2 = .05 \n";
  const Case cases[] = {
      {"example", worked_example_problem(),
       echo_before_A + "A =            10           " + tolerances +
           "\nTHE RESULT OF OPTIMIZATION:\nVECTOR-ARGUMENT:\nNo.i           Xi opt\n"
           " 1             10 \n 2             2.5 \n 3             5 \n\nFUNC.VALUE =   90.71336 \n\n"
           "SUM OF RECURSIONS =  0      DEPTH OF RECURSION =  0 \nSUM OF SUPPORT CONSTR. FAILURES =  0 \n\n"},
      {"empty feasible set", worked_example_with_balance("1000"),
       echo_before_A + "A =            1000         " + tolerances + "PERMITABLE SET IS EMPTY\n\n\nSTOP in module "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    layout.write_problem(c.problem);
    const std::string out = layout.root() + "/stdout.txt";
    const std::string command =
        "cd " + layout.run_dir() + " && " + CUTBOX_PROGRAM + " </dev/null >" + out + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string transcript = read_file(out);
    EXPECT_EQ(transcript.find('\x1b'), std::string::npos);
    EXPECT_EQ(transcript.substr(0, c.expected_flow.size()), c.expected_flow);
    EXPECT_EQ(transcript.find("Hit any key"), std::string::npos);
  }
}

TEST(Transcript, EndsWithTheTimesAndNoBell) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const std::string out = layout.root() + "/stdout.txt";
  ASSERT_EQ(std::system(("cd " + layout.run_dir() + " && " + CUTBOX_PROGRAM + " </dev/null >" + out).c_str()), 0);
  const std::string transcript = read_file(out);
  EXPECT_TRUE(std::regex_search(transcript, std::regex("\nPROGRAM STARTED AT \\d\\d:\\d\\d:\\d\\d  \\d\\d-\\d\\d-\\d{4},\n"
                                                       "    \\.\\.\\.FINISHED AT \\d\\d:\\d\\d:\\d\\d  "
                                                       "\\d\\d-\\d\\d-\\d{4}\\.\n$")));
  EXPECT_EQ(transcript.find('\a'), std::string::npos);
}

}  // namespace
}  // namespace cutbox::testing
