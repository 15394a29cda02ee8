// The problem generator as a child process: standard output and standard
// error read together, as a user at a terminal sees them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

struct Generated {
  // Stays -1 after a timeout or a death by signal, so neither can pass for a real exit status.
  int status = -1;  // the exit status, -1 when it did not exit
  std::string output;
};

// Runs the generator with `args`; `output_to`, when given, becomes its
// standard output while standard error stays on the pipe.  Without
// `errors_too` only standard output is read (standard error is closed).
Generated make_problem(const std::vector<std::string>& args, const char* output_to = nullptr, bool errors_too = true) {
  const testing::ChildEnd end = testing::in_child([&] {
    if (errors_too)
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
    else
      ::close(STDERR_FILENO);
    if (output_to != nullptr) {
      const int fd = ::open(output_to, O_WRONLY);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return 126;
    }
    std::vector<char*> argv{const_cast<char*>(CUTBOX_MAKE_PROBLEM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CUTBOX_MAKE_PROBLEM, argv.data());
    return 127;
  });
  Generated run;
  if (!end.timed_out && WIFEXITED(end.status)) run.status = WEXITSTATUS(end.status);
  run.output = end.output;
  return run;
}

const std::string kUsage = "usage: cutbox-make-problem M SEED [--narrow | --tied | --coarse] [--delta-func D]\n";

// The DELTA_FUNC line of a generated file.
std::string delta_func_of(const std::string& file) {
  const std::string heading = "FUNCTION TOLERANCE DELTA_FUNC\r\n";
  const std::size_t at = file.find(heading);
  if (at == std::string::npos) return "(none)";
  const std::size_t begin = at + heading.size();
  return file.substr(begin, file.find("\r\n", begin) - begin);
}

TEST(MakeProblem, WritesTheSameProblemFileForTheSameArgumentsWithCrLfLineEnds) {
  const Generated run = make_problem({"2", "1"});
  EXPECT_EQ(run.status, 0);
  // The balance can be checked by hand: with K 1 and 2 the scaled ranges are 9 to 16 and 38 to
  // 632, so the sums run from 47 to 648, and 269 lies about 37 % of the way, inside the 20 to 80 %
  // band.
  EXPECT_EQ(run.output,
            "RANDOM PROBLEM M=2 SEED=1\r\n2\r\nNo.   XMINi   XMAXi\r\n1     9       16\r\n2     19      316\r\n"
            "No.   Ki\r\n1     1\r\n2     2\r\nBALANCE A\r\n269\r\nRESOLUTION DELTA1\r\n.01\r\n"
            "FUNCTION TOLERANCE DELTA_FUNC\r\n.001\r\nBAND DELTA2\r\n.05\r\n");
}

TEST(MakeProblem, KindsChangeTheTitleAndTheirOwnPartOfTheFile) {
  struct Case {
    std::vector<std::string> args;
    std::string title;
    std::string part;  // lines only this kind gives
  };
  const Case cases[] = {
      {{"3", "5", "--tied"},
       "RANDOM PROBLEM M=3 SEED=5 tied\r\n",
       "1     0       10\r\n2     0       10\r\n3     0       10\r\n"},
      {{"--tied", "3", "5"},
       "RANDOM PROBLEM M=3 SEED=5 tied\r\n",
       "1     0       10\r\n2     0       10\r\n3     0       10\r\n"},
      {{"3", "5", "--coarse"},
       "RANDOM PROBLEM M=3 SEED=5 coarse\r\n",
       "DELTA1\r\n.05\r\nFUNCTION TOLERANCE DELTA_FUNC\r\n.01\r\nBAND DELTA2\r\n.1\r\n"},
      {{"3", "5", "--narrow"},
       "RANDOM PROBLEM M=3 SEED=5 narrow\r\n",
       "1     -10     -4\r\n2     -5      2\r\n3     -14     -10.5\r\n"},
      {{"3", "5"}, "RANDOM PROBLEM M=3 SEED=5\r\n", "1     -10     54.5\r\n2     -5      141\r\n3     -14     -.5\r\n"},
      {{"20", "18446744073709551615"}, "RANDOM PROBLEM M=20 SEED=18446744073709551615\r\n20\r\n", "\r\n20    "},
      // Past the search's and the plain enumeration's counts, for the exact
      // mode with terms: every record written.
      {{"40", "3"}, "RANDOM PROBLEM M=40 SEED=3\r\n40\r\n", "\r\n40    "},
      {{"1000", "3"}, "RANDOM PROBLEM M=1000 SEED=3\r\n1000\r\n", "\r\n1000  .5\r\nBALANCE A\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const Generated run = make_problem(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind(c.title, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(c.part), std::string::npos) << run.output;
  }
}

// DELTA_FUNC stays .001 (.01 coarse) unless the test objective's values on
// the feasible set are spaced wider in single precision; then it is the first
// of the 1-2-5 steps that covers the spacing.  --delta-func writes its own.
TEST(MakeProblem, DeltaFuncFitsTheObjectivesScaleUnlessGiven) {
  struct Case {
    std::vector<std::string> args;
    std::string delta_func;
  };
  const Case cases[] = {
      {{"2", "1"}, ".001"},                          // values up to about 12000
      {{"8", "7"}, ".002"},                          // about 16800: a spacing of 2^-9
      {{"8", "3"}, ".005"},                          // about 42700: 2^-8
      {{"8", "3", "--coarse"}, ".05"},               // ten times as coarse
      {{"40", "1"}, ".02"},                          // the plain enumeration's most
      {{"8", "3", "--delta-func", ".001"}, ".001"},  // as written
      {{"--delta-func", "0.25", "8", "3", "--tied"}, "0.25"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Generated run = make_problem(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(delta_func_of(run.output), c.delta_func);
  }
  // Apart from that line the file is the one of the fixed tolerance.
  const Generated fitted = make_problem({"8", "3"}), fixed = make_problem({"8", "3", "--delta-func", ".001"});
  std::string expected = fixed.output;
  expected.replace(expected.find("\r\n.001\r\n"), 8, "\r\n.005\r\n");
  EXPECT_EQ(fitted.output, expected);
}

// Thirty problems of eight variables: with the fitted DELTA_FUNC none of them
// has the search warn that DELTA_FUNC is lost in CRITERION (six did at .001).
TEST(MakeProblem, FittedDeltaFuncIsNeverLostInTheTestObjectivesCriterion) {
  testing::ScratchDir dir;
  int were_lost = 0;
  for (int seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    for (const bool fitted : {true, false}) {
      const std::string path = dir.path() + "/p.qpl";
      const std::string command = std::string(CUTBOX_MAKE_PROBLEM) + " 8 " + std::to_string(seed) +
                                  (fitted ? "" : " --delta-func .001") + " > " + path + " && " + CUTBOX_PROGRAM +
                                  " -q " + path + " " + dir.path() + "/r.qpl 2>&1";
      FILE* out = ::popen(command.c_str(), "r");
      ASSERT_NE(out, nullptr);
      std::string text;
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
      ASSERT_EQ(::pclose(out), 0);
      ASSERT_NE(text.find("FUNC.VALUE ="), std::string::npos) << text;
      const bool lost = text.find("DELTA_FUNC IS LOST IN CRITERION") != std::string::npos;
      if (fitted)
        EXPECT_FALSE(lost);
      else
        were_lost += lost ? 1 : 0;
    }
  }
  EXPECT_EQ(were_lost, 6);
}

TEST(MakeProblem, HelpShowsTheUsageLineAndEveryArgumentOnStandardOutput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"5", "1", "--help"}, {"--bogus", "-h"}}) {
    SCOPED_TRACE(args.front());
    const Generated run = make_problem(args, nullptr, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind(kUsage, 0), 0u) << run.output;
    for (const char* word : {"M variables (1 to 32766; above 20 for --exact", "SEED", "CR LF", "--narrow", "--tied",
                             "--coarse", "--delta-func D", "at\nleast that spacing"})
      EXPECT_NE(run.output.find(word), std::string::npos) << word;
  }
}

TEST(MakeProblem, BadArgumentsGiveTheFaultAndTheUsageLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string fault;
  };
  const std::string kSeedRule = "SEED must be a whole number from 0 to 18446744073709551615, not ";
  const Case cases[] = {
      {{}, "needs M, the number of variables, and SEED"},
      {{"5"}, "needs M, the number of variables, and SEED"},
      {{"--tied"}, "needs M, the number of variables, and SEED"},
      {{"0", "1"}, "M must be a whole number from 1 to 32766, not '0'"},
      {{"32767", "1"}, "M must be a whole number from 1 to 32766, not '32767'"},
      {{"-3", "1"}, "M must be a whole number from 1 to 32766, not '-3'"},
      {{"+3", "1"}, "M must be a whole number from 1 to 32766, not '+3'"},
      {{"3.0", "1"}, "M must be a whole number from 1 to 32766, not '3.0'"},
      {{"", "1"}, "M must be a whole number from 1 to 32766, not ''"},
      {{"5", "-1"}, kSeedRule + "'-1'"},
      {{"5", " 1"}, kSeedRule + "' 1'"},
      {{"5", "1e3"}, kSeedRule + "'1e3'"},
      {{"5", "18446744073709551616"}, kSeedRule + "'18446744073709551616'"},
      {{"5", "1", "2"}, "unexpected argument '2': only M and SEED are taken"},
      {{"5", "1", "--wide"}, "unknown option '--wide'"},
      {{"5", "1", "-n"}, "unknown option '-n'"},
      {{"5", "1", "--tied", "--coarse"}, "only one of --narrow, --tied and --coarse may be given"},
      {{"5", "1", "--delta-func"}, "--delta-func needs a number above 0 in plain decimal digits, such as .001"},
      {{"5", "1", "--delta-func", "0"}, "--delta-func needs a number above 0 in plain decimal digits, such as .001"},
      {{"5", "1", "--delta-func", "1e-3"}, "--delta-func needs a number above 0 in plain decimal digits, such as .001"},
      {{"5", "1", "--delta-func", "-.1"}, "--delta-func needs a number above 0 in plain decimal digits, such as .001"},
      {{"5", "1", "--delta-func", ".1", "--delta-func", ".2"}, "--delta-func is given twice"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    const Generated run = make_problem(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "cutbox-make-problem: " + c.fault + "\n" + kUsage);
  }
}

TEST(MakeProblem, AFailedWriteIsReportedWithStatusOne) {
  // On Linux /dev/full opens normally but fails writes with "no space left", so the fault appears
  // only once the generator writes or flushes its output.
  const Generated run = make_problem({"20", "1"}, "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "cutbox-make-problem: cannot write the problem: No space left on device\n");
}

}  // namespace
}  // namespace cutbox
