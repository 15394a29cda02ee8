// The built program with its command line: the help and the errors of the
// arguments, the files named as arguments, the exact mode and the check on the
// worked example, quiet runs, the JSON result, and a slow search ended by the
// time limit or by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/program/json_reader.h"
#include "tests/support/problem_text.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

struct Finished {
  // The initial -1 is replaced once the child has ended.
  int status = -1;  // as waitpid gives it
  std::string out, err;
  // Wall-clock time of the whole child, including its start, and not just of the search.
  double seconds = 0;
  // False for a child killed by a signal, whatever the code: WEXITSTATUS has a meaning only after
  // WIFEXITED.
  bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs the program in the layout's run/ directory with standard input from
// /dev/null and the two output streams in files.  `meanwhile` is called with
// the child's id and the path of its standard output while it runs.
Finished run_program(const ProgramLayout& layout, const std::vector<std::string>& args,
                     const std::function<void(pid_t, const std::string&)>& meanwhile = {}) {
  // The names are fixed within a layout, so a second run there overwrites the first one's output.
  // That is why the contents are copied into Finished before returning.
  const std::string out_path = layout.root() + "/stdout.txt";
  const std::string err_path = layout.root() + "/stderr.txt";
  const auto start = std::chrono::steady_clock::now();
  ChildOptions options;
  // The wrapper adds the output path to the child's id. It captures by reference, which is enough
  // because in_child is called within this function. Without a callback the option stays unset.
  if (meanwhile) options.meanwhile = [&](pid_t pid) { meanwhile(pid, out_path); };
  const ChildEnd end = in_child(
      [&] {
        // Done first, since relative names in the arguments are meant from run/. The 127 follows
        // the shell's code for a command that could not be run, and it matches neither 0 nor 2,
        // the codes the tests expect.
        if (::chdir(layout.run_dir().c_str()) != 0) return 127;
        const int in = ::open("/dev/null", O_RDONLY);
        // O_TRUNC removes what an earlier run in the same layout left behind; a shorter output
        // would otherwise end in old text.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<char*> argv;
        std::string program = CUTBOX_PROGRAM;
        argv.push_back(program.data());
        // execv wants writable char pointers, so the arguments are copied. The vector is complete
        // before any pointer is taken and is not changed afterwards, which keeps the pointers
        // valid.
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // execv returns only when it fails.
        return 127;
      },
      options);
  Finished f;
  f.status = end.status;
  // Taken before the output files are read, so their size does not count.
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.out = read_file(out_path);
  f.err = read_file(err_path);
  return f;
}

// The lines from the first that starts with `prefix`, without the two time
// lines at the end.
std::vector<std::string> block_from(const std::string& bytes, const std::string& prefix) {
  std::vector<std::string> all = file_lines(bytes);
  // Without a match i ends at all.size() and the block is empty, which callers check where they
  // index into it.
  std::size_t i = 0;
  while (i < all.size() && all[i].rfind(prefix, 0) != 0) ++i;
  std::vector<std::string> block(all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
  // The empty line in front of the time lines stays, so expected blocks end with "". The times
  // change from run to run and could not be compared.
  if (block.size() >= 2 && block[block.size() - 2].rfind("PROGRAM STARTED AT ", 0) == 0) block.resize(block.size() - 2);
  return block;
}

bool ends_with_time_lines(const std::string& bytes) {
  const std::vector<std::string> all = file_lines(bytes);
  // The size is tested first because size() - 2 would wrap around for fewer than two lines.
  return all.size() >= 2 && all[all.size() - 2].rfind("PROGRAM STARTED AT ", 0) == 0 &&
         all.back().rfind("    ...FINISHED AT ", 0) == 0;
}

TEST(CommandLine, HelpAndVersionAreWrittenAndTheRunEndsWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::string out_start;
  };
  // The second case shows that help wins over another valid option: no calculation is started.
  const Case cases[] = {
      {{"--help"}, "Usage: cutbox [OPTION]... [PROBLEM [RESULT]]\n"},
      {{"-h", "--exact"}, "Usage: cutbox [OPTION]... [PROBLEM [RESULT]]\n"},
      {{"--version"}, std::string("cutbox ") + CUTBOX_VERSION + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ProgramLayout layout;
    // A valid problem is in place, so a missing result file below means that the program did not
    // calculate, not that it had nothing to read.
    layout.write_problem(worked_example_problem());
    const Finished f = run_program(layout, c.args);
    EXPECT_TRUE(f.exited_with(0));
    // Compares just the start, so the option list in the help can grow without touching this test.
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
  // Beginnings of messages; what follows is left open. The cases cover an unknown option, a value
  // that is no number, two options that exclude each other, and a file that cannot be created. The
  // last one must be noticed before the calculation, as no result file may exist afterwards.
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
    const Finished f = run_program(layout, c.args);
    EXPECT_TRUE(f.exited_with(2));
    EXPECT_EQ(f.err.substr(0, c.err_start.size()), c.err_start);
    // Has to hold before size() - 1 is used in the next check.
    ASSERT_FALSE(f.err.empty());
    // The first line feed is also the last byte, which means exactly one complete line.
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
  // Positional names, options in reverse order, and a mix of the --name=value form with a
  // positional name. In the last case the lone positional argument is the result, because the
  // problem is already given by its option.
  const Case cases[] = {
      {{"../mine/problem.txt", "../mine/report.txt"}},
      {{"--result", "../mine/report.txt", "--problem", "../mine/problem.txt"}},
      {{"--problem=../mine/problem.txt", "../mine/report.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ProgramLayout layout;
    // The folder is created here, and the fixed problem file is not written, so a run that fell
    // back on the fixed names would find no problem.
    std::filesystem::create_directory(layout.root() + "/mine");
    write_file(layout.root() + "/mine/problem.txt", worked_example_problem());
    const Finished f = run_program(layout, c.args);
    EXPECT_TRUE(f.exited_with(0));
    // The named report must replace the fixed one, not come in addition to it.
    EXPECT_FALSE(std::filesystem::exists(layout.result_path()));
    const std::string report = read_file(layout.root() + "/mine/report.txt");
    EXPECT_EQ(block_from(report, "FUNC.VALUE =").front(), "FUNC.VALUE =   90.71336 ");
    EXPECT_TRUE(ends_with_time_lines(report));
  }
}

TEST(CommandLine, ExactModeOnTheWorkedExampleReportsTheBestVertexAndItsCounts) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  // The counts below are expected to be the same with several threads, so the division of work
  // must not show in the report.
  const Finished f = run_program(layout, {"--exact", "--threads", "3"});
  EXPECT_TRUE(f.exited_with(0));
  // The complete block is compared, including trailing blanks, as these belong to the format. The
  // point fits the example's numbers: 1 * 10 + 2 * 2.5 - 1 * 5 = 10, which is A.
  EXPECT_EQ(block_from(layout.result(), "THE RESULT OF OPTIMIZATION:"),
            (std::vector<std::string>{"THE RESULT OF OPTIMIZATION:", "", "VECTOR-ARGUMENT:", "No.i        Xi opt",
                                      " 1             10 ", " 2             2.5 ", " 3             5 ", "",
                                      "FUNC.VALUE =   90.71336 ", "",
                                      "VERTICES EVALUATED =  5     OF CANDIDATES =  12 ", ""}));
  EXPECT_TRUE(ends_with_time_lines(layout.result()));
  // The transcript carries the same lines and the bells.
  EXPECT_NE(f.out.find("VERTICES EVALUATED =  5     OF CANDIDATES =  12 \n"), std::string::npos);
  // Compares the last ten bytes, so the bells must be the very end of the output.
  EXPECT_EQ(f.out.substr(f.out.size() - 10), std::string(10, '\a'));
}

TEST(CommandLine, VerifyOnTheWorkedExampleFindsTheAnswerIsTheBestVertex) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const Finished f = run_program(layout, {"--verify"});
  EXPECT_TRUE(f.exited_with(0));
  // After the two statistics lines, before the empty line and the times.
  const std::vector<std::string> block = block_from(layout.result(), "SUM OF SUPPORT CONSTR. FAILURES = ");
  // Guards begin() + 1 below against an empty block.
  ASSERT_FALSE(block.empty());
  // The first line is left out because its count is not what this test is about.
  EXPECT_EQ(std::vector<std::string>(block.begin() + 1, block.end()),
            (std::vector<std::string>{"CHECK: BEST VERTEX VALUE =   90.71336 ", "ANSWER IS THE BEST VERTEX", ""}));
  // The check must leave the reported value as it is without --verify.
  EXPECT_EQ(block_from(layout.result(), "FUNC.VALUE =").front(), "FUNC.VALUE =   90.71336 ");
  EXPECT_TRUE(ends_with_time_lines(layout.result()));
}

TEST(CommandLine, QuietRunWritesTheTranscriptWithoutTheBells) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  // Both runs share one layout. The second overwrites the files of the first, but plain already
  // holds its output in memory.
  const Finished plain = run_program(layout, {});
  const Finished quiet = run_program(layout, {"--quiet"});
  EXPECT_TRUE(quiet.exited_with(0));
  // Protects the substr below, which would throw if the start lay beyond the end.
  ASSERT_GE(plain.out.size(), 10u);
  EXPECT_EQ(plain.out.substr(plain.out.size() - 10), std::string(10, '\a'));
  EXPECT_EQ(quiet.out.find('\a'), std::string::npos);
  // The same transcript but for the bells (the clock may have moved on).
  const auto lines_before_times = [](const std::string& out) { return out.substr(0, out.find("PROGRAM STARTED AT")); };
  EXPECT_EQ(lines_before_times(quiet.out), lines_before_times(plain.out));
  // The times are cut off in the comparison above, so their presence is checked separately.
  EXPECT_NE(quiet.out.find("    ...FINISHED AT "), std::string::npos);
}

TEST(CommandLine, QuietRunDrawsNoScreenEvenOnATerminal) {
  // script runs a command on a pseudo-terminal. The other tests send the output to a file, where
  // the program cannot take it for a terminal.
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script is not installed (scripts/install-dependencies installs it)";
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const auto on_terminal = [&layout](const std::string& args) {
    const std::string out = layout.root() + "/terminal.txt";
    // A new pseudo-terminal may have no size, so 25 rows and 80 columns are set before the program
    // starts.
    const std::string inner = "stty rows 25 cols 80; cd " + layout.run_dir() + " && " + CUTBOX_PROGRAM + " " + args;
    // With -e script returns the status of the command, which the check below needs; -q leaves out
    // its own messages. The inner command stands in single quotes, so the paths must not contain
    // one.
    const std::string command = "script -qec '" + inner + "' /dev/null </dev/null >" + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(out);
  };
  // Drawn, the screen is escape sequences and the report ends with bells; quiet, neither.
  const std::string drawn = on_terminal("");
  // The control for the quiet run: unless this run draws, the absence of escape sequences below
  // would prove nothing.
  EXPECT_NE(drawn.find("\x1b["), std::string::npos);
  EXPECT_NE(drawn.find('\a'), std::string::npos);
  const std::string quiet = on_terminal("--quiet");
  EXPECT_EQ(quiet.find('\x1b'), std::string::npos);
  EXPECT_EQ(quiet.find('\a'), std::string::npos);
  // Quiet suppresses screen and bells, not the report.
  EXPECT_NE(quiet.find("THE RESULT OF OPTIMIZATION:"), std::string::npos);
}

TEST(CommandLine, JsonFileReadsBackAsTheRunsAccount) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const std::string json_path = layout.root() + "/result.json";
  // --json is combined with --verify and --quiet, so the file has to be written although the
  // screen is silent, and it has a check member.
  const Finished f = run_program(layout, {"--json", json_path, "--verify", "--quiet"});
  EXPECT_TRUE(f.exited_with(0));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["program"].text, "cutbox");
  EXPECT_EQ(json["version"].text, CUTBOX_VERSION);
  EXPECT_EQ(json["mode"].text, "search");
  EXPECT_EQ(json["outcome"].text, "solved");
  const JsonValue& problem = json["problem"];
  // Numbers are compared as the text in the file, so "3.0" would fail here.
  EXPECT_EQ(problem["M"].text, "3");
  // Ends the test before items[1] is used on a list of the wrong length.
  ASSERT_EQ(problem["XMAX"].items.size(), 3u);
  EXPECT_EQ(problem["XMAX"].items[1].single_value(), 10.0f);  // as read, before scaling by K = 2
  // The decimal text in the JSON must lead back to the identical single, not just to a near one.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(problem["DELTA1"].single_value()), std::bit_cast<std::uint32_t>(0.01f));
  const JsonValue& x = json["result"]["X"];
  ASSERT_EQ(x.items.size(), 3u);
  EXPECT_EQ(x.items[0].single_value(), 10.0f);
  EXPECT_EQ(x.items[1].single_value(), 2.5f);
  EXPECT_EQ(x.items[2].single_value(), 5.0f);
  // The report shows this value as 90.71336. The JSON has to carry enough digits to restore the
  // exact bits.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(json["result"]["FUNC_VALUE"].single_value()),
            std::bit_cast<std::uint32_t>(90.71336364746094f));
  EXPECT_EQ(json["check"]["verdict"].text, "answer is the best vertex");
  // 8 characters for the time, 2 blanks and 10 for the date make 20.
  EXPECT_EQ(json["started"].text.size(), 20u);  // "HH:MM:SS  MM-DD-YYYY"
  EXPECT_EQ(json["finished"].text.size(), 20u);
}

TEST(CommandLine, CheckObjectiveOnTheWorkedExampleAddsOnlyItsJsonMember) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const std::string json_path = layout.root() + "/result.json";
  const auto before_times = [](const std::string& text) { return text.substr(0, text.find("PROGRAM STARTED AT")); };
  // The reference run without the option. Both runs write the same JSON file and report, so these
  // are read before the second run replaces them.
  const Finished plain = run_program(layout, {"--json", json_path, "--quiet"});
  // Without --check-objective the member has no value, which sets "not checked" apart from "not
  // convex".
  EXPECT_TRUE(JsonReader::parse(read_file(json_path))["convexity"].is_null());
  const std::string plain_report = layout.result();
  const Finished checked = run_program(layout, {"--check-objective", "--json", json_path, "--quiet"});
  EXPECT_TRUE(checked.exited_with(0));
  // The test objective is convex: no line, the same report and transcript.
  EXPECT_EQ(before_times(layout.result()), before_times(plain_report));
  EXPECT_EQ(before_times(checked.out), before_times(plain.out));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_TRUE(json["convexity"]["convex"].boolean);
  EXPECT_EQ(json["convexity"]["evaluations"].text, "768");
  // The 768 evaluations of the check are counted on their own and do not enter the search's 84.
  EXPECT_EQ(json["statistics"]["evaluations"].text, "84");
}

TEST(CommandLine, JsonFileOfARunThatStopsNamesTheStop) {
  ProgramLayout layout;  // no problem file
  const std::string json_path = layout.root() + "/result.json";
  const Finished f = run_program(layout, {"--json", json_path});
  // A fatal stop still ends with status 0, so a caller has to look at the outcome in the JSON to
  // tell it from a solved problem.
  EXPECT_TRUE(f.exited_with(0));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["outcome"].text, "stopped");
  EXPECT_EQ(json["message"].text, "File not found");
  EXPECT_EQ(json["module"].text, "CUTBOX");
  // The stop came before anything was read, so both members are null instead of being filled with
  // zeros.
  EXPECT_TRUE(json["problem"].is_null());
  EXPECT_TRUE(json["result"].is_null());
}

TEST(CommandLine, TimeLimitEndsASlowSearchWithTheBestPointSoFar) {
  ProgramLayout layout;
  layout.write_problem(slow_problem());
  const std::string json_path = layout.root() + "/result.json";
  const Finished f = run_program(layout, {"--time-limit", "0.5", "--json", json_path});
  EXPECT_TRUE(f.exited_with(0));
  // Half a second of search; generous for a loaded machine.
  EXPECT_LT(f.seconds, 30);
  const std::vector<std::string> block = block_from(layout.result(), "SUM OF RECURSIONS = ");
  // Two statistics lines, the notice and the empty line; the time lines are already cut off. The
  // notice must come after the statistics.
  ASSERT_EQ(block.size(), 4u);
  EXPECT_EQ(block[1].rfind("SUM OF SUPPORT CONSTR. FAILURES = ", 0), 0u);
  EXPECT_EQ(block[2], "TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL");
  EXPECT_EQ(block[3], "");
  EXPECT_TRUE(ends_with_time_lines(layout.result()));
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["outcome"].text, "interrupted");
  EXPECT_EQ(json["interruption"].text, "time limit");
  // One value for each of the 20 variables: an interrupted run still delivers a whole point.
  EXPECT_EQ(json["result"]["X"].items.size(), 20u);
}

TEST(CommandLine, SignalDuringASlowSearchEndsItWithTheReportAndStatusZero) {
  // Both signals must lead to the same report. Each gets its own layout, so the second cannot pass
  // on the files of the first.
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    ProgramLayout layout;
    layout.write_problem(slow_problem());
    const Finished f = run_program(layout, {}, [signal_number](pid_t pid, const std::string& out_path) {
      // The echo's last line is written just before the search starts.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Polls the output file, since a signal sent too early would arrive before the search. The
      // deadline keeps the test from hanging if the line never comes; the signal is then sent
      // anyway and the checks below decide.
      while (read_file(out_path).find("DELTA2 =") == std::string::npos && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Gives the program time to get from the echo into the search.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(pid, signal_number);
    });
    // Without a handler the signal would kill the program; exited_with would then be false, and
    // the raw status in the message shows which case it was.
    EXPECT_TRUE(f.exited_with(0)) << "status " << f.status;
    const std::vector<std::string> block = block_from(layout.result(), "SUM OF RECURSIONS = ");
    ASSERT_EQ(block.size(), 4u);
    // A different text from the time limit's, so the report tells which of the two ended the
    // search.
    EXPECT_EQ(block[2], "SEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL");
    EXPECT_EQ(block[3], "");
    EXPECT_TRUE(ends_with_time_lines(layout.result()));
    // The screen's copy of the report has the line too, and the bells follow.
    EXPECT_NE(f.out.find("\nSEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL\n\nPROGRAM STARTED AT "),
              std::string::npos);
    EXPECT_EQ(f.out.substr(f.out.size() - 10), std::string(10, '\a'));
  }
}

}  // namespace
}  // namespace cutbox::testing
