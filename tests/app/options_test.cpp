#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cutbox {
namespace {

std::vector<std::string_view> argv_of(const std::vector<std::string>& args) { return {args.begin(), args.end()}; }

// What a good argument list must come out as; the rest keeps its default.
struct Expected {
  std::string problem = "../DATA/SYSIN.QPL";
  std::string result = "../DATA/RESULT.QPL";
  std::string json;
  std::string objective;
  std::string checkpoint;
  bool quiet = false, progress = false, exact = false, verify = false, check_objective = false, help = false,
       version = false, exit_status = false, lf_lines = false;
  unsigned threads = 0;
  double time_limit = 0;
};

TEST(ProgramOptions, GoodArgumentListsGiveTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    void (*expect)(Expected&);  // what differs from the defaults
  };
  const Case cases[] = {
      {{}, [](Expected&) {}},
      // A problem file without a result file has its result beside it.
      {{"p.qpl"},
       [](Expected& e) {
         e.problem = "p.qpl";
         e.result = "p.result.qpl";
       }},
      {{"p.qpl", "r.qpl"},
       [](Expected& e) {
         e.problem = "p.qpl";
         e.result = "r.qpl";
       }},
      {{"--problem", "p.qpl", "--result", "r.qpl"},
       [](Expected& e) {
         e.problem = "p.qpl";
         e.result = "r.qpl";
       }},
      {{"--problem=p.qpl", "--result=r.qpl"},
       [](Expected& e) {
         e.problem = "p.qpl";
         e.result = "r.qpl";
       }},
      // A file argument after --problem is the next free one: the result file.
      {{"--problem", "p.qpl", "r.qpl"},
       [](Expected& e) {
         e.problem = "p.qpl";
         e.result = "r.qpl";
       }},
      {{"--result", "r.qpl", "p.qpl"},
       [](Expected& e) {
         e.problem = "p.qpl";
         e.result = "r.qpl";
       }},
      {{"--quiet", "p.qpl", "--json", "out.json"},
       [](Expected& e) {
         e.problem = "p.qpl";
         e.result = "p.result.qpl";
         e.json = "out.json";
         e.quiet = true;
       }},
      // The result file alone leaves the fixed problem file.
      {{"--result", "r.qpl"}, [](Expected& e) { e.result = "r.qpl"; }},
      {{"--json", "-", "--exit-status"},
       [](Expected& e) {
         e.json = "-";
         e.exit_status = true;
       }},
      {{"-q"}, [](Expected& e) { e.quiet = true; }},
      {{"--objective", "./bowl.so", "--exact"},
       [](Expected& e) {
         e.objective = "./bowl.so";
         e.exact = true;
       }},
      {{"--objective=bowl.so", "p.qpl"},
       [](Expected& e) {
         e.objective = "bowl.so";
         e.problem = "p.qpl";
         e.result = "p.result.qpl";
       }},
      {{"--progress", "-q"},
       [](Expected& e) {
         e.progress = true;
         e.quiet = true;
       }},
      {{"--exact", "--threads", "4"},
       [](Expected& e) {
         e.exact = true;
         e.threads = 4;
       }},
      {{"--checkpoint", "run.ckpt", "--exact"},
       [](Expected& e) {
         e.checkpoint = "run.ckpt";
         e.exact = true;
       }},
      {{"--verify", "--threads=1"},
       [](Expected& e) {
         e.verify = true;
         e.threads = 1;
       }},
      {{"--verify", "--threads", "1024"},
       [](Expected& e) {
         e.verify = true;
         e.threads = 1024;
       }},
      // The search's support steps take the cap too.
      {{"--threads", "2"}, [](Expected& e) { e.threads = 2; }},
      // 0 is one per core, as with no option.
      {{"--exact", "--threads", "0"}, [](Expected& e) { e.exact = true; }},
      {{"--time-limit", "30"}, [](Expected& e) { e.time_limit = 30; }},
      {{"--check-objective"}, [](Expected& e) { e.check_objective = true; }},
      {{"--check-objective", "--exact"},
       [](Expected& e) {
         e.check_objective = true;
         e.exact = true;
       }},
      {{"--time-limit=0.5"}, [](Expected& e) { e.time_limit = 0.5; }},
      {{"--time-limit", ".25", "--exact"},
       [](Expected& e) {
         e.exact = true;
         e.time_limit = 0.25;
       }},
      {{"--help"}, [](Expected& e) { e.help = true; }},
      {{"-h"}, [](Expected& e) { e.help = true; }},
      {{"--version"}, [](Expected& e) { e.version = true; }},
      // Help and version are not held up by combinations that are wrong.
      {{"--help", "--exact", "--verify"},
       [](Expected& e) {
         e.exact = true;
         e.verify = true;
         e.help = true;
       }},
      // Nor by a problem file that has no result beside it.
      {{"--help", "-"},
       [](Expected& e) {
         e.problem = "-";
         e.help = true;
       }},
      // After "--" everything is a file, even what looks like an option.
      {{"--", "--exact", "-q"},
       [](Expected& e) {
         e.problem = "--exact";
         e.result = "-q";
       }},
      // A lone "-" is standard input, with its result named.
      {{"-", "r.qpl"},
       [](Expected& e) {
         e.problem = "-";
         e.result = "r.qpl";
       }},
      {{"--lf-lines", "p.qpl", "r.qpl"},
       [](Expected& e) {
         e.problem = "p.qpl";
         e.result = "r.qpl";
         e.lf_lines = true;
       }},
      // A flag given twice is the same flag.
      {{"--quiet", "--quiet"}, [](Expected& e) { e.quiet = true; }},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ParsedOptions parsed = parse_options(argv_of(c.args));
    ASSERT_EQ(parsed.error, "");
    const ProgramOptions& o = parsed.options;
    Expected e;
    c.expect(e);
    EXPECT_EQ(o.problem_path, e.problem);
    EXPECT_EQ(o.result_path, e.result);
    EXPECT_EQ(o.json_path, e.json);
    EXPECT_EQ(o.objective_path, e.objective);
    EXPECT_EQ(o.checkpoint_path, e.checkpoint);
    EXPECT_EQ(o.quiet, e.quiet);
    EXPECT_EQ(o.progress, e.progress);
    EXPECT_EQ(o.mode == SearchMode::kExact, e.exact);
    EXPECT_EQ(o.verify, e.verify);
    EXPECT_EQ(o.exit_status, e.exit_status);
    EXPECT_EQ(o.check_objective, e.check_objective);
    EXPECT_EQ(o.threads, e.threads);
    EXPECT_EQ(o.time_limit, e.time_limit);
    EXPECT_EQ(o.show_help, e.help);
    EXPECT_EQ(o.show_version, e.version);
    EXPECT_EQ(o.lf_lines, e.lf_lines);
    EXPECT_EQ(o.files_named, e.problem != Expected().problem || e.result != Expected().result || !e.json.empty() ||
                                 !e.checkpoint.empty());
  }
}

// A fixed path named on the command line is named all the same: a refusal of
// it is an error of the arguments.
TEST(ProgramOptions, FixedPathGivenByItsNameCountsAsNamed) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--result", "../DATA/RESULT.QPL"}, std::vector<std::string>{"../DATA/SYSIN.QPL"}}) {
    SCOPED_TRACE(args.front());
    const ParsedOptions parsed = parse_options(argv_of(args));
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.files_named);
  }
}

// The default result file sits beside its problem file and keeps the
// extension, so problems that differ in name or in extension keep theirs apart.
TEST(ProgramOptions, DefaultResultFileIsBesideTheProblemNamedAfterIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"p.qpl", "p.result.qpl"},
      {"p.txt", "p.result.txt"},
      {"runs/SYSIN.QPL", "runs/SYSIN.result.QPL"},
      {"/tmp/a.b/c.qpl", "/tmp/a.b/c.result.qpl"},
      {"/tmp/a.b/problem", "/tmp/a.b/problem.result"},  // a dot of the folder is no extension
      {"runs/.hidden", "runs/.hidden.result"},          // nor the dot of a hidden file
      {"problem", "problem.result"},
  };
  for (const auto& [problem, result] : cases) {
    SCOPED_TRACE(problem);
    EXPECT_EQ(result_path_beside(problem), result);
    const ParsedOptions parsed = parse_options(argv_of({problem}));
    EXPECT_EQ(parsed.options.result_path, result);
  }
}

TEST(ProgramOptions, BadArgumentListsGiveOneLineNamingTheFault) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string tail = " (cutbox --help lists the options)";
  const Case cases[] = {
      {{"--bogus"}, "cutbox: unknown option '--bogus'"},
      {{"-x"}, "cutbox: unknown option '-x'"},
      {{"-qv"}, "cutbox: unknown option '-qv'"},
      {{"--bogus=3"}, "cutbox: unknown option '--bogus'"},
      {{"--json"}, "cutbox: option '--json' needs a value"},
      {{"--json="}, "cutbox: the JSON file needs a name"},
      {{"--quiet=yes"}, "cutbox: option '--quiet' takes no value"},
      {{"--check-objective=1"}, "cutbox: option '--check-objective' takes no value"},
      {{"a", "b", "c"}, "cutbox: unexpected argument 'c': only the problem file and the result file are taken"},
      {{"--problem", "p", "q", "r"},
       "cutbox: unexpected argument 'r': only the problem file and the result file are taken"},
      {{"p", "--problem", "q"}, "cutbox: the problem file is given twice"},
      {{"--result", "r", "--result", "s"}, "cutbox: the result file is given twice"},
      {{"--json", "a", "--json", "b"}, "cutbox: the JSON file is given twice"},
      {{"--objective"}, "cutbox: option '--objective' needs a value"},
      {{"--objective="}, "cutbox: the objective library needs a name"},
      {{"--objective", "a.so", "--objective=b.so"}, "cutbox: the objective library is given twice"},
      {{"--time-limit", "1", "--time-limit", "2"}, "cutbox: option '--time-limit' is given twice"},
      {{"--exact", "--threads", "1025"},
       "cutbox: option '--threads' needs a whole number from 0 (one per core) to 1024, not '1025'"},
      {{"--exact", "--threads", "+2"},
       "cutbox: option '--threads' needs a whole number from 0 (one per core) to 1024, not '+2'"},
      {{"--exact", "--threads", "two"},
       "cutbox: option '--threads' needs a whole number from 0 (one per core) to 1024, not 'two'"},
      {{"--exact", "--threads", "2", "--threads", "3"}, "cutbox: option '--threads' is given twice"},
      {{"--exact", "--verify"}, "cutbox: '--verify' checks the search and cannot be combined with '--exact'"},
      {{"--checkpoint", "run.ckpt"}, "cutbox: '--checkpoint' keeps the work of '--exact' and needs it"},
      {{"--exact", "--checkpoint", "a", "--checkpoint=b"}, "cutbox: the checkpoint file is given twice"},
      {{"--exact", "--checkpoint="}, "cutbox: the checkpoint file needs a name"},
      // Standard input and what is no regular file of a folder have no
      // result beside them.
      {{"-"}, "cutbox: '-' reads the problem from standard input: name the result file too, as in 'cutbox - RESULT'"},
      {{"-q", "--problem=-"},
       "cutbox: '-' reads the problem from standard input: name the result file too, as in 'cutbox - RESULT'"},
      {{"/dev/null"},
       "cutbox: the problem file '/dev/null' is not a regular file in a folder of files, so no result file is named "
       "after it: name one too, as in 'cutbox /dev/null RESULT'"},
      {{"/proc/self/status"},
       "cutbox: the problem file '/proc/self/status' is not a regular file in a folder of files, so no result file "
       "is named after it: name one too, as in 'cutbox /proc/self/status RESULT'"},
      // The first fault is the one named.
      {{"--bogus", "--json"}, "cutbox: unknown option '--bogus'"},
      {{"--bogus", "--help"}, "cutbox: unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(parse_options(argv_of(c.args)).error, c.message + tail);
  }
}

// Seconds are plain decimal digits with at most one point; anything else,
// an exponent included, is refused by a message that states the rule.
TEST(ProgramOptions, TimeLimitTakesPlainDecimalSecondsAndStatesTheRuleOtherwise) {
  struct Case {
    std::string value;
    double seconds;  // 0: refused
  };
  const Case cases[] = {
      {"30", 30},   {"0.5", 0.5}, {".25", 0.25}, {"7.", 7}, {"007", 7}, {"1000000000", 1e9}, {"0", 0},
      {"0.000", 0}, {"-5", 0},    {"+5", 0},     {" 5", 0}, {"5s", 0},  {"1e2", 0},          {"1E2", 0},
      {"0x10", 0},  {"inf", 0},   {"1.2.3", 0},  {".", 0},  {"", 0},    {"1000000000.5", 0}, {"2000000000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--time-limit=" + c.value);
    const ParsedOptions parsed = parse_options(argv_of({"--time-limit=" + c.value}));
    if (c.seconds > 0) {
      EXPECT_EQ(parsed.error, "");
      EXPECT_EQ(parsed.options.time_limit, c.seconds);
    } else {
      EXPECT_EQ(parsed.error,
                "cutbox: option '--time-limit' needs a number of seconds above 0 and at most 1000000000, in plain "
                "decimal digits (e.g. 30 or 0.5), not '" +
                    c.value + "' (cutbox --help lists the options)");
    }
  }
}

TEST(ProgramOptions, VersionTextNamesTheProgramTheBuildsVersionAndItsObjective) {
  // The test links the test objective, whatever the build was configured with.
  EXPECT_EQ(version_text(),
            std::string("cutbox ") + CUTBOX_VERSION + "\nobjective: test_objective (built in, supplier form)\n");
}

TEST(ProgramOptions, HelpNamesEveryOption) {
  const std::string help = usage_text();
  for (const char* option : {"--problem FILE", "--result FILE", "--json FILE", "--objective FILE.so", "--quiet",
                             "--progress", "--time-limit SECONDS", "--exact", "--checkpoint FILE", "--verify",
                             "--threads N", "--check-objective", "--exit-status", "--lf-lines", "--help", "--version",
                             "[PROBLEM [RESULT]]", "p.qpl gives p.result.qpl", "PROBLEM '-' is standard input"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(help.find(option), std::string::npos);
  }
  EXPECT_EQ(help.back(), '\n');
}

}  // namespace
}  // namespace cutbox
