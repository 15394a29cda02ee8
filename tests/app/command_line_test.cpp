// The built program with its command line: the help and the errors of the
// arguments, the files named as arguments, the exact mode and the check on the
// worked example, quiet runs, the JSON result, and a slow search ended by the
// time limit or by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/json_reader.h"
#include "tests/support/problem_text.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

// The lines from the first that starts with `prefix`, without the two time
// lines at the end.
std::vector<std::string> block_from(const std::string& bytes, const std::string& prefix) {
  std::vector<std::string> all = file_lines(bytes);
  std::size_t i = 0;
  while (i < all.size() && all[i].rfind(prefix, 0) != 0) ++i;
  // With no matching line i has run to all.size() and the block comes out empty, which the size
  // assertions in the tests turn into a failure.
  std::vector<std::string> block(all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
  // The size is tested first because size() - 2 is unsigned and would wrap for a shorter block.
  // When the time lines are absent nothing is cut and nothing fails here, so tests that require
  // them also call ends_with_time_lines. The empty line before the times stays, which is why
  // expected blocks end in an empty string.
  if (block.size() >= 2 && block[block.size() - 2].rfind("PROGRAM STARTED AT ", 0) == 0) block.resize(block.size() - 2);
  return block;
}

// Matches the last two lines by their openings only, since the clock values differ from run to
// run.
bool ends_with_time_lines(const std::string& bytes) {
  const std::vector<std::string> all = file_lines(bytes);
  return all.size() >= 2 && all[all.size() - 2].rfind("PROGRAM STARTED AT ", 0) == 0 &&
         all.back().rfind("    ...FINISHED AT ", 0) == 0;
}

// A valid problem is in place for each case, so the missing result file shows that the option kept
// the search from running, not that there was nothing to solve.
TEST(CommandLine, HelpAndVersionAreWrittenAndTheRunEndsWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::string out_start;
  };
  // In the second case a mode follows -h: the help still wins and the mode is not run.
  const Case cases[] = {
      {{"--help"}, "Usage: cutbox [OPTION]... [PROBLEM [RESULT]]\n"},
      {{"-h", "--exact"}, "Usage: cutbox [OPTION]... [PROBLEM [RESULT]]\n"},
      {{"--version"}, std::string("cutbox ") + CUTBOX_VERSION + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    const Finished f = run_cutbox(layout, c.args);
    EXPECT_TRUE(f.exited_with(0));
    // Only the opening is compared, so the rest of the help may change. An output shorter than
    // expected is compared whole and fails; substr from 0 does not throw.
    EXPECT_EQ(f.out.substr(0, c.out_start.size()), c.out_start);
    EXPECT_EQ(f.err, "");
    EXPECT_FALSE(std::filesystem::exists(layout.result_path()));
  }
}

TEST(CommandLine, WrongArgumentsGiveOneLineOnStandardErrorAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  // The last case shows that the JSON file is tried before the search: the problem is valid, yet
  // no result file may appear.
  const Case cases[] = {
      {{"--bogus"}, "cutbox: unknown option '--bogus'"},
      {{"--time-limit", "soon"}, "cutbox: option '--time-limit' needs a number of seconds above 0"},
      {{"--exact", "--verify"}, "cutbox: '--verify' checks the search"},
      {{"--json", "no/such/folder/out.json"}, "cutbox: cannot create the JSON file 'no/such/folder/out.json': "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    const Finished f = run_cutbox(layout, c.args);
    EXPECT_TRUE(f.exited_with(2));
    EXPECT_EQ(f.err.substr(0, c.err_start.size()), c.err_start);
    // Must come before the newline check: on an empty string size() - 1 wraps to npos, which is
    // also what find returns, and that check would pass.
    ASSERT_FALSE(f.err.empty());
    // The first newline is the last character, so there is exactly one line and it is complete.
    EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << f.err;
    EXPECT_EQ(f.out, "");
    // Nothing ran: no result file.
    EXPECT_FALSE(std::filesystem::exists(layout.result_path()));
  }
}

TEST(CommandLine, FilesNamedOnTheCommandLineReplaceTheFixedOnes) {
  struct Case {
    std::vector<std::string> args;  // relative to the layout's root, which is two up from run/
  };
  // The same two files by position, by option in the reverse order, and mixed. In the mixed case
  // --problem= has already filled the first place, so the lone positional argument is the result
  // file.
  const Case cases[] = {
      {{"../mine/problem.txt", "../mine/report.txt"}},
      {{"--result", "../mine/report.txt", "--problem", "../mine/problem.txt"}},
      {{"--problem=../mine/problem.txt", "../mine/report.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ProgramLayout layout;
    std::filesystem::create_directory(layout.root() + "/mine");
    write_file(layout.root() + "/mine/problem.txt", worked_example_problem());
    // The fixed problem file is not written here. A run that looked for it would stop and still
    // exit with 0, as the test of a stopped run below shows, so it is the value in the named
    // report that proves the named problem was read.
    const Finished f = run_cutbox(layout, c.args);
    EXPECT_TRUE(f.exited_with(0));
    EXPECT_FALSE(std::filesystem::exists(layout.result_path()));
    const std::string report = read_file(layout.root() + "/mine/report.txt");
    EXPECT_EQ(block_from(report, "FUNC.VALUE =").front(), "FUNC.VALUE =   90.71336 ");
    EXPECT_TRUE(ends_with_time_lines(report));
  }
}

TEST(CommandLine, ExactModeOnTheWorkedExampleReportsTheBestVertexAndItsCounts) {
  // The test objective declares its terms: the bounded search proves the
  // best vertex, unless every vertex is asked for.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> counts;
  };
  // The candidates are M * 2^(M-1): one coordinate is left to the balance and each of the others
  // sits at one of its two bounds, so M = 3 gives 3 * 4 = 12. The empty string that closes each
  // list is the line before the times.
  const Case cases[] = {
      {{"--exact", "--threads", "1"},
       {"VERTICES EVALUATED =  6     OF CANDIDATES =  12 ", "BOUNDED SEARCH: NODES =  14 ",
        "PROVEN BOUND =               90.71336     MARGIN =       2.384186E-05 ", "GAP =          0 ", ""}},
      {{"--exact", "--plain-enumeration", "--threads", "3"}, {"VERTICES EVALUATED =  5     OF CANDIDATES =  12 ", ""}},
  };
  for (const Case& c : cases) {
    // Both cases begin with --exact, so the second argument is the one that tells them apart.
    SCOPED_TRACE(c.args[1]);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    const Finished f = run_cutbox(layout, c.args);
    EXPECT_TRUE(f.exited_with(0));
    std::vector<std::string> expected = {"THE RESULT OF OPTIMIZATION:",
                                         "",
                                         "VECTOR-ARGUMENT:",
                                         "No.i        Xi opt",
                                         " 1             10 ",
                                         " 2             2.5 ",
                                         " 3             5 ",
                                         "",
                                         "FUNC.VALUE =   90.71336 ",
                                         ""};
    // Point and value must agree between the two methods; the counts belong to the method, so they
    // are appended per case.
    expected.insert(expected.end(), c.counts.begin(), c.counts.end());
    EXPECT_EQ(block_from(layout.result(), "THE RESULT OF OPTIMIZATION:"), expected);
    EXPECT_TRUE(ends_with_time_lines(layout.result()));
    // The transcript carries the same lines.
    EXPECT_NE(f.out.find(c.counts.front() + "\n"), std::string::npos);
    EXPECT_TRUE(ends_as_finished_transcript(f.out));
  }
}

// [0, 1]^M with the balance 1.
std::string unit_cube_problem(int M) {
  // With every K at 1 the balance is x(1) + ... + x(M) = 1, so the feasible vertices are the M
  // points with a single 1 and zeros elsewhere. M can then be set to either side of a limit
  // without changing the shape of the problem.
  Problem p;
  p.XMIN.assign(static_cast<std::size_t>(M), 0);
  p.XMAX.assign(static_cast<std::size_t>(M), 1);
  p.K.assign(static_cast<std::size_t>(M), 1);
  p.A = 1;
  return problem_text(p);
}

TEST(CommandLine, ExactModeTakesFortyVariablesWhereTheSearchTakesTwenty) {
  ProgramLayout layout;
  layout.write_problem(unit_cube_problem(40));
  const std::string json_path = layout.root() + "/result.json";
  const Finished f = run_cutbox(layout, {"--exact", "--plain-enumeration", "--json", json_path});
  EXPECT_TRUE(f.exited_with(0));
  // x(1) = 1 and the rest 0: 40 + sqrt(1) / 40 in the test objective.
  std::vector<std::string> point = block_from(layout.result(), "No.i        Xi opt");
  // Index 0 is the heading, 1 to 40 the coordinates, 41 an empty line, 42 the value, 43 empty and
  // 44 the counts, so 45 lines are needed before any of them is indexed.
  ASSERT_GE(point.size(), 45u);
  EXPECT_EQ(point[1], " 1             1 ");
  EXPECT_EQ(point[40], " 40            0 ");
  EXPECT_EQ(point[42], "FUNC.VALUE =   40.025 ");
  // A candidate is feasible when the 39 fixed coordinates sum to 0 or 1. All zero leaves 1 for the
  // free one, 40 ways; a single 1 among them leaves 0, 40 * 39 = 1560 ways. Together that is 1600,
  // each of the 40 vertices being met 40 times.
  EXPECT_EQ(point[44], "VERTICES EVALUATED =  1600  OF CANDIDATES =  2.199023E+13 ");
  EXPECT_TRUE(ends_with_time_lines(layout.result()));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["problem"]["M"].text, "40");
  ASSERT_EQ(json["result"]["X"].items.size(), 40u);
  EXPECT_EQ(json["result"]["X"].items[0].single_value(), 1.0f);
  // 40 * 2^39 in full. The report rounds it to seven digits, while the JSON must keep each digit,
  // so the text is compared and not a parsed number.
  EXPECT_EQ(json["statistics"]["candidates"].text, "21990232555520");
  // The bounded search gives the same vertex and value, with counts of its own.
  const auto answer = [&] {
    // Reads the result file anew at each call, so the same lambda serves both runs.
    std::vector<std::string> lines = block_from(layout.result(), "VECTOR-ARGUMENT:");
    // Two heading lines, 40 coordinates, an empty line and the value make 44. The min keeps resize
    // from padding a shorter report with empty lines.
    lines.resize(std::min<std::size_t>(lines.size(), 44));  // the point, an empty line and FUNC.VALUE
    return lines;
  };
  // Has to be taken before the next run, which overwrites the same result file.
  const std::vector<std::string> plain_answer = answer();
  EXPECT_TRUE(run_cutbox(layout, {"--exact", "--json", json_path}).exited_with(0));
  EXPECT_EQ(answer(), plain_answer);
  const std::vector<std::string> proof = block_from(layout.result(), "FUNC.VALUE =");
  // From the value on: an empty line, the vertices, the nodes, the proven bound, and the gap at
  // index 5.
  ASSERT_GE(proof.size(), 6u);
  EXPECT_EQ(proof[5], "GAP =          0 ");
  EXPECT_EQ(JsonReader::parse(read_file(json_path))["bounded_search"]["proof"].text, "complete");

  struct Refusal {
    int M;
    std::vector<std::string> args;
    std::string message;
  };
  // Each M is one above its limit, 20 for the search and 40 for the plain enumeration. --verify
  // does not raise the first limit, because the search still has to run.
  const Refusal refusals[] = {
      {21, {}, "NUMBER OF VARIABLES M = 21 IS NOT 1 TO 20 (--exact TAKES UP TO 32766)"},
      {21, {"--verify"}, "NUMBER OF VARIABLES M = 21 IS NOT 1 TO 20 (--exact TAKES UP TO 32766)"},
      // The test objective's terms take it past 40, but not the plain enumeration.
      {41,
       {"--exact", "--plain-enumeration"},
       "NUMBER OF VARIABLES M = 41 IS NOT 1 TO 40: AN OBJECTIVE WITH TERMS TAKES MORE"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    layout.write_problem(unit_cube_problem(r.M));
    std::vector<std::string> args = r.args;
    args.push_back("--quiet");
    const Finished refused = run_cutbox(layout, args);
    // A refused problem is not an argument error: the program ends with 0, and only the message in
    // the transcript tells the refusal from a solved run.
    EXPECT_TRUE(refused.exited_with(0));
    EXPECT_NE(refused.out.find(r.message + "\n"), std::string::npos) << refused.out;
  }
}

TEST(CommandLine, VerifyOnTheWorkedExampleFindsTheAnswerIsTheBestVertex) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const Finished f = run_cutbox(layout, {"--verify"});
  EXPECT_TRUE(f.exited_with(0));
  // After the two statistics lines, before the empty line and the times.
  const std::vector<std::string> block = block_from(layout.result(), "SUM OF SUPPORT CONSTR. FAILURES = ");
  // begin() + 1 below needs at least one line; it skips the failures line, which served only to
  // find the place.
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(std::vector<std::string>(block.begin() + 1, block.end()),
            (std::vector<std::string>{"CHECK: BEST VERTEX VALUE =   90.71336 ", "ANSWER IS THE BEST VERTEX", ""}));
  EXPECT_EQ(block_from(layout.result(), "FUNC.VALUE =").front(), "FUNC.VALUE =   90.71336 ");
  EXPECT_TRUE(ends_with_time_lines(layout.result()));
}

TEST(CommandLine, QuietRunWritesTheTranscriptOfARedirectedRunWithoutBells) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const Finished plain = run_cutbox(layout, {});
  const Finished quiet = run_cutbox(layout, {"--quiet"});
  EXPECT_TRUE(quiet.exited_with(0));
  EXPECT_TRUE(ends_as_finished_transcript(plain.out));
  EXPECT_TRUE(ends_as_finished_transcript(quiet.out));
  // The same transcript (the clock may have moved on).
  const auto lines_before_times = [](const std::string& out) { return out.substr(0, out.find("PROGRAM STARTED AT")); };
  // Were the times missing, find would give npos and the whole text would be compared, so the
  // closing line is asked for separately below.
  EXPECT_EQ(lines_before_times(quiet.out), lines_before_times(plain.out));
  EXPECT_NE(quiet.out.find("    ...FINISHED AT "), std::string::npos);
}

TEST(CommandLine, QuietRunDrawsNoScreenEvenOnATerminal) {
  // The test needs a pseudo-terminal, which script provides; without it the program would see a
  // redirected output and there would be no screen to compare with.
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script is not installed (scripts/install-dependencies installs it)";
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  // Runs the program under script and returns what reached the terminal. The size, TERM and locale
  // are set inside the session, so the result does not depend on the terminal the tests were
  // started from.
  const auto on_terminal = [&layout](const std::string& args) {
    const std::string out = layout.root() + "/terminal.txt";
    const std::string inner = "stty rows 25 cols 80; export TERM=xterm LC_ALL=C.UTF-8; cd " + layout.run_dir() +
                              " && " + CUTBOX_PROGRAM + " " + args;
    // With -e script passes on the status of the inner command, so the check for 0 covers the
    // program too. The inner command stands in single quotes, so neither the paths nor args may
    // contain one.
    const std::string command = "script -qec '" + inner + "' /dev/null </dev/null >" + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(out);
  };
  // Drawn, the screen is escape sequences and the report ends with bells; quiet, neither.
  const std::string drawn = on_terminal("");
  // The drawn run comes first as a control: it shows that this terminal does get sequences and
  // bells, without which their absence in the quiet run would mean nothing.
  EXPECT_NE(drawn.find("\x1b["), std::string::npos);
  EXPECT_NE(drawn.find('\a'), std::string::npos);
  const std::string quiet = on_terminal("--quiet");
  EXPECT_EQ(quiet.find('\x1b'), std::string::npos);
  EXPECT_EQ(quiet.find('\a'), std::string::npos);
  // Guards against a quiet run that passes merely by printing nothing.
  EXPECT_NE(quiet.find("THE RESULT OF OPTIMIZATION:"), std::string::npos);
}

TEST(CommandLine, OwnWarningIsALineOfTheTranscriptAndAnEntryOfTheJsonWarnings) {
  // Values near 7E11: the spacing of singles there is far above DELTA_FUNC.
  ProblemRecords r;
  // Singles between 2^39 and 2^40, where 7E11 lies, are 2^16 = 65536 apart, so adding a small
  // DELTA_FUNC to such a value leaves it unchanged. The sum of the variables ranges from 0 to
  // 3000000, and A takes the middle, so the plane does cut the box.
  r.count = "3";
  r.bounds = {"1 0 1000000", "2 0 1000000", "3 0 1000000"};
  r.coefficients = {"1 1", "2 1", "3 1"};
  r.A = "1500000";
  ProgramLayout layout;
  layout.write_problem(problem_file(r));
  const std::string json_path = layout.root() + "/result.json";
  const Finished f = run_cutbox(layout, {"--json", json_path});
  EXPECT_TRUE(f.exited_with(0));
  const std::string warning = "DELTA_FUNC IS LOST IN CRITERION: THE SEARCH MAY TAKE HOURS";
  // The leading newline and the DELTA2 line fix the place as well as the text: the warning follows
  // the end of the echo directly, before the search starts.
  EXPECT_NE(f.out.find("\nDELTA2 = .05 \n" + warning + "\n"), std::string::npos) << f.out;
  EXPECT_EQ(layout.result().find(warning), std::string::npos) << "the result file is as without it";
  const JsonValue json = JsonReader::parse(read_file(json_path));
  ASSERT_EQ(json["warnings"].items.size(), 1u);
  EXPECT_EQ(json["warnings"].items[0].text, warning);
  // A run without one has none.
  layout.write_problem(worked_example_problem());
  // Writes over the same JSON file, so a warning left from the first run would show.
  run_cutbox(layout, {"--json", json_path});
  EXPECT_TRUE(JsonReader::parse(read_file(json_path))["warnings"].items.empty());
}

TEST(CommandLine, JsonFileReadsBackAsTheRunsAccount) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const std::string json_path = layout.root() + "/result.json";
  const Finished f = run_cutbox(layout, {"--json", json_path, "--verify", "--quiet"});
  EXPECT_TRUE(f.exited_with(0));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["program"].text, "cutbox");
  EXPECT_EQ(json["version"].text, CUTBOX_VERSION);
  EXPECT_EQ(json["mode"].text, "search");
  EXPECT_EQ(json["outcome"].text, "solved");
  const JsonValue& problem = json["problem"];
  EXPECT_EQ(problem["M"].text, "3");
  ASSERT_EQ(problem["XMAX"].items.size(), 3u);
  EXPECT_EQ(problem["XMAX"].items[1].single_value(), 10.0f);  // as read, before scaling by K = 2
  // 0.01 has no exact binary form, so equal bits show that the decimal text in the JSON reads back
  // to the very single the program held.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(problem["DELTA1"].single_value()), std::bit_cast<std::uint32_t>(0.01f));
  const JsonValue& x = json["result"]["X"];
  ASSERT_EQ(x.items.size(), 3u);
  EXPECT_EQ(x.items[0].single_value(), 10.0f);
  // The answer is in the units of the problem file, not scaled by K: 10 + 2 * 2.5 - 5 = 10
  // satisfies the balance.
  EXPECT_EQ(x.items[1].single_value(), 2.5f);
  EXPECT_EQ(x.items[2].single_value(), 5.0f);
  // The report shows this value as 90.71336; the JSON must carry enough digits to restore the last
  // bit.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(json["result"]["FUNC_VALUE"].single_value()),
            std::bit_cast<std::uint32_t>(90.71336364746094f));
  EXPECT_EQ(json["check"]["verdict"].text, "answer is the best vertex");
  EXPECT_EQ(json["started"].text.size(), 20u);  // "HH:MM:SS  MM-DD-YYYY"
  EXPECT_EQ(json["finished"].text.size(), 20u);
}

TEST(CommandLine, CheckObjectiveOnTheWorkedExampleAddsOnlyItsJsonMember) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const std::string json_path = layout.root() + "/result.json";
  const auto before_times = [](const std::string& text) { return text.substr(0, text.find("PROGRAM STARTED AT")); };
  const Finished plain = run_cutbox(layout, {"--json", json_path, "--quiet"});
  EXPECT_TRUE(JsonReader::parse(read_file(json_path))["convexity"].is_null());
  // A copy, because the checked run below overwrites the result file.
  const std::string plain_report = layout.result();
  const Finished checked = run_cutbox(layout, {"--check-objective", "--json", json_path, "--quiet"});
  EXPECT_TRUE(checked.exited_with(0));
  // The test objective is convex: no line, the same report and transcript.
  EXPECT_EQ(before_times(layout.result()), before_times(plain_report));
  EXPECT_EQ(before_times(checked.out), before_times(plain.out));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_TRUE(json["convexity"]["convex"].boolean);
  // Three evaluations for each pair: 32 * 3 = 96.
  EXPECT_EQ(json["convexity"]["evaluations"].text, "96");  // 32 pairs at M = 3
  // The samples are counted apart: the search's own count does not include the 96.
  EXPECT_EQ(json["statistics"]["evaluations"].text, "84");
}

TEST(CommandLine, JsonFileOfARunThatStopsNamesTheStop) {
  ProgramLayout layout;  // no problem file
  const std::string json_path = layout.root() + "/result.json";
  const Finished f = run_cutbox(layout, {"--json", json_path});
  // A run that stops still exits with 0, so a caller has to read the outcome in the JSON to notice
  // it.
  EXPECT_TRUE(f.exited_with(0));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["outcome"].text, "stopped");
  EXPECT_EQ(json["message"].text, "File not found");
  EXPECT_EQ(json["module"].text, "CUTBOX");
  EXPECT_TRUE(json["problem"].is_null());
  EXPECT_TRUE(json["result"].is_null());
}

TEST(CommandLine, TimeLimitEndsASlowSearchWithTheBestPointSoFar) {
  ProgramLayout layout;
  layout.write_problem(slow_problem());
  const std::string json_path = layout.root() + "/result.json";
  const Finished f = run_cutbox(layout, {"--time-limit", "0.5", "--json", json_path});
  EXPECT_TRUE(f.exited_with(0));
  // Half a second of search; generous for a loaded machine.
  EXPECT_LT(f.seconds, 30);
  const std::vector<std::string> block = block_from(layout.result(), "SUM OF RECURSIONS = ");
  // The recursions, the failures, the notice and the empty line: exactly four once the times are
  // cut, so any further line in the statistics fails here.
  ASSERT_EQ(block.size(), 4u);
  EXPECT_EQ(block[1].rfind("SUM OF SUPPORT CONSTR. FAILURES = ", 0), 0u);
  EXPECT_EQ(block[2], "TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL");
  EXPECT_EQ(block[3], "");
  EXPECT_TRUE(ends_with_time_lines(layout.result()));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["outcome"].text, "interrupted");
  EXPECT_EQ(json["interruption"].text, "time limit");
  // An interrupted search still delivers a complete point, one entry for each of the 20 variables.
  EXPECT_EQ(json["result"]["X"].items.size(), 20u);
}

TEST(CommandLine, SignalDuringASlowSearchEndsItWithTheReportAndStatusZero) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    ProgramLayout layout;
    layout.write_problem(slow_problem());
    // The callback is given the pid and the path of the transcript while the program runs, so it
    // can time the signal by what has been written.
    const Finished f = run_cutbox(layout, {}, [signal_number](pid_t pid, const std::string& out_path) {
      // The echo's last line is written just before the search starts.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Polls for the echo instead of sleeping for a fixed time, as start-up varies with the load.
      // After 20 seconds it goes on regardless, so a program that never echoes cannot hang the
      // test here.
      while (read_file(out_path).find("DELTA2 =") == std::string::npos && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Lets the search get under way, so that the signal meets it and not the last of the echo.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(pid, signal_number);
    });
    EXPECT_TRUE(f.exited_with(0)) << "status " << f.status;
    const std::vector<std::string> block = block_from(layout.result(), "SUM OF RECURSIONS = ");
    ASSERT_EQ(block.size(), 4u);
    EXPECT_EQ(block[2], "SEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL");
    EXPECT_EQ(block[3], "");
    EXPECT_TRUE(ends_with_time_lines(layout.result()));
    // The transcript has the line too, in its place in the report.
    EXPECT_NE(f.out.find("\nSEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL\n\nPROGRAM STARTED AT "),
              std::string::npos);
    EXPECT_TRUE(ends_as_finished_transcript(f.out));
  }
}

}  // namespace
}  // namespace cutbox::testing
