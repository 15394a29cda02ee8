// The built program on a real terminal (tmux at 80 by 25 unless a test says
// otherwise, the pane read back with capture-pane; resized, or the program
// stopped and resumed, during a run) and with its standard output redirected
// to a file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/console.h"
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

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

// How the pane runs the program.
struct Pane {
  // Variables set for the program; a UTF-8 locale unless a test says
  // otherwise, whatever the tests run under.
  std::string environment = "LC_ALL=C.UTF-8";
  std::string arguments;
  int columns = 80, rows = 25;
  // Every byte the program sends to the pane is kept (raw()).
  bool record = false;
  // The session of tmux, and the directory the program runs in (the
  // layout's run directory when empty).
  std::string session = "run";
  std::string directory = {};
};

// The built program in a tmux session of its own (a private server), 80
// columns by 25 rows without a status line.  The pane stays after the
// program ends: a marker file tells that it has ended.
class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed (scripts/install-dependencies installs it)";
    socket_ = layout.root() + "/tmux.sock";
    write_file(layout.root() + "/tmux.conf", "set -g status off\n");
  }
  void TearDown() override {
    if (started_) std::system((tmux() + " kill-server >/dev/null 2>&1").c_str());
  }

  std::string tmux() const { return "env -u TMUX tmux -u -S " + socket_; }

  void start(const Pane& pane = {}) {
    const std::string go = layout.root() + "/go";
    std::string command = "cd " + (pane.directory.empty() ? layout.run_dir() : pane.directory) + " && ";
    // The recording must begin before the program writes.
    if (pane.record) command += "while [ ! -e " + go + " ]; do sleep 0.01; done; ";
    command += "env " + pane.environment + " " + CUTBOX_PROGRAM + " " + pane.arguments + "; touch " +
               done(pane.session) + "; sleep 600";
    const std::string start = tmux() + " -f " + layout.root() + "/tmux.conf new-session -d -s " + pane.session +
                              " -x " + std::to_string(pane.columns) + " -y " + std::to_string(pane.rows) + " '" +
                              command + "'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    started_ = true;
    if (pane.record) {
      raw_ = layout.root() + "/raw";
      ASSERT_EQ(std::system((tmux() + " pipe-pane -t run 'cat >" + raw_ + "'").c_str()), 0);
      write_file(go, "");
    }
  }
  // What the program sent to the pane, once it has ended.
  std::string raw() const {
    std::system((tmux() + " pipe-pane -t run").c_str());  // closes the pipe: cat writes the rest
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return read_file(raw_);
  }
  // The pane's rows with those scrolled off above them.
  std::vector<std::string> history(const std::string& session = "run") const {
    return lines_of(command_output(tmux() + " capture-pane -p -S - -t " + session));
  }
  std::string done(const std::string& session) const { return layout.root() + "/done-" + session; }
  bool ended(const std::string& session = "run") const { return ::access(done(session).c_str(), F_OK) == 0; }
  void wait_for_end(const std::string& session = "run") {
    ASSERT_TRUE(wait_until([&] { return ended(session); }, std::chrono::seconds(60)));
  }

  // The first `count` rows of the pane, trailing blanks removed by capture-pane.
  std::vector<std::string> rows(std::size_t count = 25, const std::string& session = "run") const {
    std::vector<std::string> out = lines_of(command_output(tmux() + " capture-pane -p -t " + session));
    out.resize(count);
    return out;
  }
  // The pane's cursor: its row and column from 0.
  std::pair<int, int> cursor(const std::string& session = "run") const {
    const std::string yx = command_output(tmux() + " display -p -t " + session + " '#{cursor_y} #{cursor_x}'");
    return {std::stoi(yx), std::stoi(yx.substr(yx.find(' ') + 1))};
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
  std::string socket_, raw_;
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
  // The shell's prompt would stand on the row below the report.
  EXPECT_EQ(cursor(), std::make_pair(15, 0));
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
  const std::vector<std::string> echo = {"M =            3",
                                         "",
                                         "No.i            XMINi         XMAXi",
                                         " 1             0             10",
                                         " 2             0             10",
                                         " 3            -5             5",
                                         "",
                                         "No.i            Ki",
                                         " 1             1",
                                         " 2             2",
                                         " 3            -1",
                                         "",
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
  // After the key the cursor goes below the echo, so that the shell's prompt
  // does not land on it.
  EXPECT_EQ(cursor(), std::make_pair(22, 0));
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
  // The result block starts on row 2 and FUNC.VALUE stands on row 16, unless
  // a note after the block (the exact mode's hint, on a slow build past its
  // ten seconds of search) has scrolled them up.
  const auto value_row = std::find_if(after.begin(), after.begin() + 16,
                                      [](const std::string& row) { return row.rfind("FUNC.VALUE =", 0) == 0; });
  ASSERT_NE(value_row, after.begin() + 16) << "no FUNC.VALUE on rows 1 to 16";
  const std::size_t shift = static_cast<std::size_t>(after.begin() + 15 - value_row);
  if (shift == 0) {
    EXPECT_EQ(after[1], "THE RESULT OF OPTIMIZATION:");
  }
  if (shift < 15) {
    EXPECT_EQ(after[14 - shift], "");
  }
  for (int r = 0; r < 25; ++r) EXPECT_EQ(after[static_cast<std::size_t>(r)].find(kShade), std::string::npos);
}

// The rows that differ between two runs of the same search: the digits of
// the times and of the recursions it reached are left out, and the exact
// mode's bound after the hint's words (a loaded machine rounds it either way).
std::string as_any_run(const std::string& row) {
  for (const char* start : {"PROGRAM STARTED AT", "    ...FINISHED AT", "SUM OF RECURSIONS"})
    if (row.rfind(start, 0) == 0) return std::regex_replace(row, std::regex("[0-9]+"), "#");
  const std::string hint = "FOR A CONVEX OBJECTIVE --exact ENDS WITHIN";
  return row.rfind(hint, 0) == 0 ? hint : row;
}

std::vector<std::string> without_trailing_empty_rows(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

const std::string kElapsedAndExactEstimate = R"(ELAPSED 0:1\d   --exact ENDS WITHIN (A SECOND|A FEW SECONDS|ABOUT .+))";

// A pane of 80 x 30 beside one of 80 x 24, each running the slow search to
// its time limit: below row 24 the tall pane shows the exact mode's hint,
// the time taken with the exact mode's estimate, and what Ctrl-C does, while
// its rows 1 to 24 are those of the pane of the screen's size, during the
// search and after it.  At the end both leave the cursor below their last line.
TEST_F(TerminalRun, TallPaneShowsTheTimeAndTheHintsBelowTheRowsOfAPaneOfTheScreensSize) {
  layout.write_problem(slow_problem());
  ProgramLayout small;
  small.write_problem(slow_problem());
  start({.arguments = "--time-limit 13", .rows = 30});
  start({.arguments = "--time-limit 13", .rows = 24, .session = "small", .directory = small.run_dir()});
  std::vector<std::string> tall;
  ASSERT_TRUE(wait_until(
      [&] {
        tall = rows(30);
        return std::regex_match(tall[25], std::regex(kElapsedAndExactEstimate));
      },
      std::chrono::seconds(40)))
      << tall[24] << "\n"
      << tall[25] << "\n"
      << tall[26];
  const std::vector<std::string> beside = rows(24, "small");
  EXPECT_EQ(tall[24].rfind("FOR A CONVEX OBJECTIVE --exact ENDS WITHIN ", 0), 0u) << tall[24];
  EXPECT_EQ(tall[26], "Ctrl-C stops and reports the best point so far");
  EXPECT_EQ(tall[27], "");
  // Rows 1 and 3 are the search's progress; the others stand still.
  for (const std::vector<std::string>* pane : {&std::as_const(tall), &beside}) {
    EXPECT_TRUE(std::regex_match((*pane)[0], std::regex(R"(EXPLORED DOMAIN .+ CRITERION = 2491\.958)"))) << (*pane)[0];
    EXPECT_EQ((*pane)[2].rfind(kShade + kShade, 0), 0u);
  }
  EXPECT_EQ(tall[1], "CURRENT RECURSION LEVEL:");
  for (std::size_t r = 1; r < 24; ++r)
    if (r != 2) {
      EXPECT_EQ(tall[r], beside[r]) << "row " << r + 1;
    }

  wait_for_end();
  wait_for_end("small");
  const std::vector<std::string> tall_end = without_trailing_empty_rows(rows(30));
  const std::vector<std::string> small_end = without_trailing_empty_rows(history("small"));
  // The report and the notes after it, up to the line of the time limit, as
  // on the small pane; nothing of the rows below the screen is left.
  const std::string limit = "TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL";
  const auto tall_limit = std::find(tall_end.begin(), tall_end.end(), limit);
  const auto small_limit = std::find(small_end.begin(), small_end.end(), limit);
  ASSERT_NE(tall_limit, tall_end.end());
  ASSERT_NE(small_limit, small_end.end());
  ASSERT_GE(tall_limit - tall_end.begin(), 23);
  ASSERT_GE(small_limit - small_end.begin(), 23);
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE("row " + std::to_string(tall_limit - tall_end.begin() - 23 + i + 1));
    EXPECT_EQ(as_any_run(*(tall_limit - 23 + i)), as_any_run(*(small_limit - 23 + i)));
  }
  for (const std::string& row : tall_end) {
    EXPECT_EQ(row.rfind("ELAPSED", 0), std::string::npos);
    EXPECT_EQ(row.find("Ctrl-C stops"), std::string::npos);
  }
  EXPECT_EQ(cursor(), std::make_pair(static_cast<int>(tall_end.size()), 0));
  EXPECT_EQ(cursor("small"), std::make_pair(23, 0));
  EXPECT_EQ(rows(24, "small")[23], "");
}

// The rows of a terminal of 25 by 80 as the bytes sent to it leave them: as
// much of VT100 as the program sends (cursor moves, clearing, erasing to the
// end of a line or of the screen, CR and LF), each UTF-8 sequence one cell.
// `moved` sees the rows after every cursor move, which ends each frame.
class TerminalReplay {
 public:
  static constexpr int kRows = 25, kColumns = 80;
  TerminalReplay() : cells_(kRows, std::vector<std::string>(kColumns, " ")) {}

  void feed(const std::string& bytes, const std::function<void(const TerminalReplay&)>& moved) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';' || bytes[end] == '?'))
          ++end;
        const std::string params = bytes.substr(i + 2, end - i - 2);
        sequence(params, end < bytes.size() ? bytes[end] : '\0');
        if (end < bytes.size() && bytes[end] == 'H') moved(*this);
        i = end;
      } else if (b == '\r') {
        column_ = 0;
      } else if (b == '\n') {
        line_feed();
      } else if ((b & 0xC0) == 0x80 && column_ > 0) {
        cell(row_, column_ - 1) += static_cast<char>(b);
      } else if (b >= 0x20) {
        if (column_ >= kColumns) {
          column_ = 0;
          line_feed();
        }
        cell(row_, column_++) = std::string(1, static_cast<char>(b));
      }
    }
  }
  // Row 1..25 without its trailing blanks.
  std::string row(int r) const {
    std::string text;
    for (const std::string& cell : cells_[static_cast<std::size_t>(r - 1)]) text += cell;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

 private:
  void sequence(const std::string& params, char final) {
    if (final == 'H') {
      int r = 1, c = 1;
      std::sscanf(params.c_str(), "%d;%d", &r, &c);
      row_ = r - 1;
      column_ = c - 1;
    } else if (final == 'J') {
      for (int r = params == "2" ? 0 : row_ + 1; r < kRows; ++r) blank(r, 0);
      if (params != "2") blank(row_, column_);
    } else if (final == 'K') {
      blank(row_, column_);
    }
  }
  void blank(int r, int from) {
    for (int c = from; c < kColumns; ++c) cell(r, c) = " ";
  }
  std::string& cell(int r, int c) { return cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; }
  void line_feed() {
    if (row_ + 1 < kRows) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(kColumns, " ");
  }

  std::vector<std::vector<std::string>> cells_;
  int row_ = 0, column_ = 0;
};

bool has_byte_above_ascii(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7f; });
}

const std::string kWarning = "DELTA_FUNC IS LOST IN CRITERION: THE SEARCH MAY TAKE HOURS";

TEST_F(TerminalRun, OwnWarningCoversNothingOfTheScreenAndTheRibFailureTakesItsOwnRow) {
  // Values near 2400, where a DELTA_FUNC of 0.0001 is lost, and a box so
  // narrow in x3 that its rib scans fail.
  ProblemRecords r;
  r.count = "6";
  r.bounds = {"1     -38     219.5", "2     -14     28", "3     -36     -33",
              "4     -44     0",     "5     -20     20", "6     28      51.5"};
  r.coefficients = {"1     1", "2     1", "3     1", "4     1", "5     .5", "6     1"};
  r.A = "-23";
  r.DELTA1 = ".05";
  r.DELTA_FUNC = ".0001";
  r.DELTA2 = ".1";
  layout.write_problem(problem_file(r));
  Pane recorded;
  recorded.record = true;
  start(recorded);
  wait_for_end();
  const std::vector<std::string> end = rows();
  TerminalReplay terminal;
  bool warning_below = false, rib_failure_on_its_row = false, warning_in_screen = false;
  terminal.feed(raw(), [&](const TerminalReplay& t) {
    for (int row = 1; row <= 24; ++row) {
      const std::string text = t.row(row);
      if (text.find("IS LOST IN CRITERION") != std::string::npos) warning_in_screen = true;
      // Written over an echo row, the rest of which stays; never run on into the warning.
      if (text.rfind("RIB FAILURE", 0) == 0 && text.rfind("RIB FAILURE" + kWarning.substr(0, 5), 0) != 0 &&
          t.row(25) == kWarning)
        rib_failure_on_its_row = true;
    }
    if (t.row(25) == kWarning) warning_below = true;
  });
  EXPECT_FALSE(warning_in_screen) << "the warning was drawn on the screen's rows";
  EXPECT_TRUE(warning_below) << "the warning never stood on row 25";
  EXPECT_TRUE(rib_failure_on_its_row);
  // At the end the report, as the screen alone leaves it, then the warning
  // on a line of its own.
  const auto finished = std::find_if(end.begin(), end.end(),
                                     [](const std::string& row) { return row.rfind("    ...FINISHED AT ", 0) == 0; });
  ASSERT_NE(finished, end.end());
  ASSERT_NE(finished + 1, end.end());
  EXPECT_EQ(*(finished + 1), kWarning);
  EXPECT_EQ(std::count(end.begin(), end.end(), kWarning), 1);
  EXPECT_EQ(end[1], "THE RESULT OF OPTIMIZATION:");
}

TEST_F(TerminalRun, SmallPaneSaysSoOnceAndShowsAProgressLineThatIsGoneAtTheEnd) {
  layout.write_problem(slow_problem());
  start({.arguments = "--time-limit 3", .columns = 60, .rows = 20});
  const auto progress = [](const std::string& row) {
    return std::regex_match(row, std::regex(R"(cutbox: [0-9.]+% explored, best 2491\.958, level \d+, 0:0\d)"));
  };
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> now = rows();
        return std::any_of(now.begin(), now.end(), progress);
      },
      std::chrono::seconds(30)))
      << "no progress line seen";
  wait_for_end();
  const std::vector<std::string> all = history();
  EXPECT_EQ(std::count(all.begin(), all.end(), "cutbox: the screen needs 80x24, the terminal is 60x20"), 1);
  EXPECT_EQ(std::find_if(all.begin(), all.end(), progress), all.end()) << "the progress line was left standing";
  // The plain transcript follows the note, the line of the time limit in its place.
  const auto note = std::find(all.begin(), all.end(), "cutbox: the screen needs 80x24, the terminal is 60x20");
  ASSERT_NE(note, all.end());
  EXPECT_EQ(*(note + 1), "M =            20");
  EXPECT_NE(std::find(all.begin(), all.end(), "TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL"), all.end());
}

TEST_F(TerminalRun, DumbTerminalGetsThePlainTranscriptAndProgressWithoutAnEscapeSequence) {
  layout.write_problem(slow_problem());
  start({.environment = "LC_ALL=C.UTF-8 TERM=dumb", .arguments = "--time-limit 2", .record = true});
  wait_for_end();
  const std::string bytes = raw();
  EXPECT_EQ(bytes.find('\x1b'), std::string::npos);
  EXPECT_FALSE(has_byte_above_ascii(bytes));
  EXPECT_EQ(bytes.find('\a'), std::string::npos);
  // The line was rewritten in place, blanks covering what is left of it.
  EXPECT_TRUE(std::regex_search(bytes, std::regex("\rcutbox: [0-9.]+% explored, best 2491\\.958, level \\d+, 0:0\\d")));
  EXPECT_NE(bytes.find("M =            20 \r\n"), std::string::npos) << "the transcript, a terminal's line ends";
  EXPECT_TRUE(shows("TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL"));
}

TEST_F(TerminalRun, LocaleNotUtf8DrawsTheBarAndRulerInAscii) {
  layout.write_problem(slow_problem());
  start({.environment = "LC_ALL=C", .arguments = "--time-limit 2", .record = true});
  const std::string ruler = repeat(std::string(19, '-') + "+", 4);
  std::vector<std::string> during;
  ASSERT_TRUE(wait_until(
      [&] {
        during = rows();
        return during[2].rfind("##", 0) == 0;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(during[3], ruler);
  EXPECT_EQ(during[4], kLabels);
  EXPECT_EQ(during[5], std::string(80, '-'));
  wait_for_end();
  const std::string bytes = raw();
  EXPECT_NE(bytes.find("\x1b["), std::string::npos) << "the screen is drawn";
  EXPECT_FALSE(has_byte_above_ascii(bytes));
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
    const std::string children =
        read_file("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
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

// The exact mode on 28 variables (about a minute on one thread), stopped:
// its screen speaks of the enumeration, the rows below show its own estimate
// of the time left, and so does the line that says it was stopped.
TEST_F(ScreenRepaint, ExactModesScreenAndItsStopSpeakOfTheEnumeration) {
  layout.write_problem(slow_problem(28));
  start({.arguments = "--exact --plain-enumeration --threads 1", .rows = 30});
  std::vector<std::string> during;
  ASSERT_TRUE(wait_until(
      [&] {
        during = rows(30);
        return std::regex_match(during[24], std::regex(R"(ELAPSED 0:\d\d   (A FEW SECONDS|ABOUT .+) LEFT)"));
      },
      std::chrono::seconds(30)))
      << during[24];
  EXPECT_TRUE(std::regex_match(during[0], std::regex(R"(CANDIDATES DONE .+ % +(A FEW SECONDS|ABOUT .+) LEFT)")))
      << during[0];
  EXPECT_EQ(during[1], "VERTEX ENUMERATION, CANDIDATES DONE:");
  EXPECT_EQ(during[3], kRuler);
  EXPECT_EQ(during[4], std::string(17, ' ') + "25%" + std::string(17, ' ') + "50%" + std::string(17, ' ') + "75%" +
                           std::string(16, ' ') + "100%");
  EXPECT_EQ(during[5], repeat(kLine, 80));
  EXPECT_EQ(during[25], "Ctrl-C stops and reports the best point so far");
  interrupt_the_program();
  wait_for_end();
  const std::vector<std::string> after = without_trailing_empty_rows(rows(30));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), "ENUMERATION INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL");
  EXPECT_EQ(cursor(), std::make_pair(static_cast<int>(after.size()), 0));
  EXPECT_NE(layout.result().find("\r\nENUMERATION INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL\r\n"), std::string::npos);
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
    const std::string command = "cd " + layout.run_dir() + " && " + CUTBOX_PROGRAM + " </dev/null >" + out + " 2>&1";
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
  EXPECT_TRUE(
      std::regex_search(transcript, std::regex("\nPROGRAM STARTED AT \\d\\d:\\d\\d:\\d\\d  \\d\\d-\\d\\d-\\d{4},\n"
                                               "    \\.\\.\\.FINISHED AT \\d\\d:\\d\\d:\\d\\d  "
                                               "\\d\\d-\\d\\d-\\d{4}\\.\n$")));
  EXPECT_EQ(transcript.find('\a'), std::string::npos);
}

// Standard error not a terminal: no progress unless asked for, and then plain
// lines for a log.
TEST(Transcript, ProgressGoesToALogOnlyWithTheOptionAsPlainLinesEveryFiveSeconds) {
  ProgramLayout layout;
  layout.write_problem(slow_problem());
  const auto run = [&layout](const std::string& arguments) {
    const std::string out = layout.root() + "/stdout.txt", err = layout.root() + "/stderr.txt";
    const std::string command =
        "cd " + layout.run_dir() + " && " + CUTBOX_PROGRAM + " " + arguments + " </dev/null >" + out + " 2>" + err;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return std::pair{read_file(out), read_file(err)};
  };
  const auto [plain_out, plain_err] = run("--time-limit 1.5");
  EXPECT_EQ(plain_err, "");
  const auto [out, err] = run("--progress --time-limit 6");
  // One line at 5 s: the search is stopped at 6.
  EXPECT_TRUE(std::regex_match(err, std::regex("cutbox: [0-9.]+% explored, best 2491\\.958, level \\d+, 0:05\n")))
      << err;
  EXPECT_EQ(out.find("cutbox:"), std::string::npos);
  EXPECT_NE(out.find("TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL\n"), std::string::npos);
}

}  // namespace
}  // namespace cutbox::testing
