// What a user or a script meets beyond the report, on the real program: the
// notes on standard error that name a failing file and its reason, the
// notes on the reading (Unix line ends, a tab in a number, words after the
// count), the default result file beside a named problem, the
// exit statuses of --exit-status, the JSON on standard output, and the check
// of --verify after the time limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/json_reader.h"
#include "tests/support/problem_text.h"
#include "tests/support/program_child.h"

namespace cutbox::testing {
namespace {

namespace fs = std::filesystem;

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The worked example with K(2) = 0, which the checks refuse.
std::string zero_coefficient_problem() {
  std::string text = worked_example_problem();
  const std::string k2 = "2     2\r\n";
  text.replace(text.find(k2), k2.size(), "2     0\r\n");
  return text;
}

const std::string kFixedHint = " (run in a folder beside DATA/, or give the problem file as an argument)";

// The stop text stays on standard output as it is; one line on standard
// error names the file and the system's reason, with a hint where the fixed
// layout was not found.
TEST(FileNotes, NameTheFileAndTheSystemsReason) {
  struct Case {
    const char* name;
    std::function<void(const ProgramLayout&)> prepare;
    std::vector<std::string> args;
    std::function<void()> in_child;
    const char* stop;  // the stop's line on standard output
    std::string note;
  };
  const auto with_problem = [](const ProgramLayout& l) { l.write_problem(worked_example_problem()); };
  const Case cases[] = {
      {"fixed problem file missing",
       [](const ProgramLayout&) {},
       {},
       {},
       "File not found",
       "cannot open problem file '../DATA/SYSIN.QPL': No such file or directory" + kFixedHint},
      {"named problem file missing",
       [](const ProgramLayout&) {},
       {"-q", "../DATA/none.qpl"},
       {},
       "File not found",
       "cannot open problem file '../DATA/none.qpl': No such file or directory"},
      {"problem file is a directory",
       [](const ProgramLayout&) {},
       {"-q", "../DATA", "r.qpl"},
       {},
       "Path/File access error",
       "cannot open problem file '../DATA': Is a directory"},
      {"named result folder missing",
       with_problem,
       {"-q", "../DATA/SYSIN.QPL", "../none/r.qpl"},
       {},
       "Path not found",
       "cannot open result file '../none/r.qpl': No such file or directory"},
      {"fixed result file is a directory",
       [](const ProgramLayout& l) {
         l.write_problem(worked_example_problem());
         fs::create_directory(l.result_path());
       },
       {},
       {},
       "Path/File access error",
       "cannot open result file '../DATA/RESULT.QPL': Is a directory"},
      {"result file beyond a file-size limit",
       with_problem,
       {"-q"},
       [] {
         const rlimit limit{100, 100};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       "Disk full",
       "cannot write result file '../DATA/RESULT.QPL': File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    c.prepare(layout);
    const ChildOutcome o = run_to_end(layout, c.args, c.in_child);
    EXPECT_TRUE(o.run.exited);
    EXPECT_EQ(o.run.status, 0);
    EXPECT_NE(o.run.out.find(std::string("\n") + c.stop + " in module CUTBOX   at address 0001:"), std::string::npos)
        << o.run.out;
    EXPECT_EQ(o.err, "cutbox: " + c.note + "\n");
  }
}

// What the reading met that the file most likely did not mean is a note on
// standard error and in the JSON; the reading (and so the run) is as ever.
// A lone LF file gets the hint that names --lf-lines; one carriage return
// anywhere, or none and no line feed, none.  A tab that joins a number and
// words after the count each name their line.
TEST(ReadingNotes, NameWhatTheFileMostLikelyDidNotMean) {
  const std::string path = "../DATA/SYSIN.QPL";
  const std::string lone_lf_note = "the problem file '" + path +
                                   "' has line feeds but no carriage return: its lines must end with CR LF (read it as "
                                   "it is with --lf-lines, or convert it with unix2dos '" +
                                   path + "' or sed -i 's/$/\\r/' '" + path + "')";
  const std::string tab_note = "the problem file '" + path +
                               "' has a tab inside a number on line 5: a tab separates nothing and is ignored there, "
                               "so 1<TAB>0 reads 10 (separate numbers with blanks or commas)";
  const auto count_note = [&path](const char* line) {
    return "the problem file '" + path + "' has more than the count on line " + line +
           ": the rest of the line is read as the heading below it, and that heading as numbers (give the count a "
           "line of its own)";
  };
  const std::string example = worked_example_problem();
  const std::string lone_lf = without_carriage_returns(example);
  const auto replaced = [&example](const std::string& from, const std::string& to) {
    std::string text = example;
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    std::string problem;
    std::vector<std::string> notes;
    const char* shows;  // in the transcript: the stop the reading ends in, or the report
  };
  const Case cases[] = {
      {"lone LF", lone_lf, {lone_lf_note}, "\nInput past end of file in module CUTBOX"},
      // Its count runs on into the lines joined to it.
      {"one CR LF among lone LFs",
       "TITLE\r\n" + lone_lf.substr(lone_lf.find('\n') + 1),
       {count_note("2")},
       "\nInput past end of file in module CUTBOX"},
      {"CR LF", example, {}, "FUNC.VALUE =   90.71336"},
      // A comma after the count begins the next item on its line.
      {"commas only", "TITLE,3,", {count_note("1")}, "\nInput past end of file in module CUTBOX"},
      // 1<TAB>0 reads 10: the worked example all the same.
      {"tab joining a number",
       replaced("2     0       10\r\n", "2     0       1\t0\r\n"),
       {tab_note},
       "FUNC.VALUE =   90.71336"},
      {"tabs before and after a number",
       replaced("2     0       10\r\n", "2     0\t      10\t\r\n"),
       {},
       "FUNC.VALUE =   90.71336"},
      // The heading's words are read as the first bounds record, and every
      // later item comes one line early: K(1) is read from "No.".
      {"words after the count", replaced("3\r\nNo.", "3 variables\r\nNo."), {count_note("2")}, "COEFFICIENT K(1) IS 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    layout.write_problem(c.problem);
    const std::string json_path = layout.root() + "/run.json";
    const ChildOutcome o = run_to_end(layout, {"-q", "../DATA/SYSIN.QPL", "../DATA/r.qpl", "--json", json_path});
    EXPECT_EQ(o.run.status, 0);
    EXPECT_NE(o.run.out.find(c.shows), std::string::npos) << o.run.out;
    std::string err;
    for (const std::string& note : c.notes) err += "cutbox: " + note + "\n";
    EXPECT_EQ(o.err, err);
    const JsonValue json = JsonReader::parse(read_file(json_path));
    ASSERT_EQ(json["notes"].items.size(), c.notes.size());
    for (std::size_t i = 0; i < c.notes.size(); ++i) EXPECT_EQ(json["notes"].items[i].text, c.notes[i]);
  }
}

// Two problems of one folder, each named alone, get results of their own
// beside them; nothing is written to the fixed result file.
TEST(DefaultResultFile, SitsBesideTheProblemNamedAfterIt) {
  ProgramLayout layout;
  const std::string run_dir = layout.run_dir();
  write_file(run_dir + "/a.qpl", worked_example_problem());
  write_file(run_dir + "/a.txt", worked_example_with_balance("12"));
  for (const char* problem : {"a.qpl", "a.txt"}) {
    const ChildOutcome o = run_to_end(layout, {"-q", problem});
    EXPECT_EQ(o.run.status, 0) << problem;
    EXPECT_EQ(o.err, "") << problem;
  }
  const std::string qpl = read_file(run_dir + "/a.result.qpl");
  const std::string txt = read_file(run_dir + "/a.result.txt");
  EXPECT_NE(qpl.find("A =            10 "), std::string::npos) << qpl;
  EXPECT_NE(txt.find("A =            12 "), std::string::npos) << txt;
  EXPECT_FALSE(layout.result_exists());
}

// The guard holds for the default name too: a link there to the problem
// itself is refused, and the problem is left as it was.
TEST(DefaultResultFile, SameFileGuardRefusesALinkToTheProblem) {
  ProgramLayout layout;
  const std::string problem = layout.run_dir() + "/p.qpl";
  write_file(problem, worked_example_problem());
  fs::create_symlink("p.qpl", layout.run_dir() + "/p.result.qpl");
  const ChildOutcome o = run_to_end(layout, {"-q", "p.qpl"});
  EXPECT_EQ(o.run.status, 2);
  EXPECT_EQ(o.err, "cutbox: the result file 'p.result.qpl' is the same file as the problem file 'p.qpl'\n");
  EXPECT_EQ(read_file(problem), worked_example_problem());
}

// Each outcome has its status with --exit-status; without it every run ends 0.
TEST(ExitStatus, TellsTheOutcomesApart) {
  struct Case {
    const char* name;
    std::string problem;  // empty: no problem file
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"solved", worked_example_problem(), {}, 0},
      {"time limit", slow_problem(), {"--time-limit", "0.3"}, 3},
      {"empty feasible set", worked_example_with_balance("1000"), {}, 4},
      {"rejected by a check", zero_coefficient_problem(), {}, 5},
      {"fatal stop: no problem file", "", {}, 1},
      {"fatal stop: Input past end of file", "TITLE\r\n3\r\n", {}, 1},
  };
  for (const Case& c : cases) {
    for (const bool opted_in : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (opted_in ? " with --exit-status" : " without"));
      ProgramLayout layout;
      if (!c.problem.empty()) layout.write_problem(c.problem);
      std::vector<std::string> args = c.args;
      args.push_back("-q");
      if (opted_in) args.push_back("--exit-status");
      const ChildOutcome o = run_to_end(layout, args);
      EXPECT_TRUE(o.run.exited);
      EXPECT_EQ(o.run.status, opted_in ? c.status : 0);
    }
  }
  // An error of the arguments stays 2 either way.
  ProgramLayout layout;
  EXPECT_EQ(run_to_end(layout, {"--exit-status", "--bogus"}).run.status, 2);
}

// "--json -": standard output holds the JSON alone, the transcript goes to
// standard error; the times come in ISO 8601 too.
TEST(JsonOnStandardOutput, HoldsTheJsonAloneWithTheTranscriptOnStandardError) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  const ChildOutcome o = run_to_end(layout, {"--json", "-"});
  EXPECT_EQ(o.run.status, 0);
  const JsonValue json = JsonReader::parse(o.run.out);
  EXPECT_EQ(json["outcome"].text, "solved");
  EXPECT_EQ(o.run.out.rfind("{\n", 0), 0u);
  EXPECT_TRUE(ends_with(o.run.out, "\n}\n"));
  EXPECT_NE(o.err.find("FUNC.VALUE =   90.71336"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find('\a'), std::string::npos);
  EXPECT_EQ(o.run.out.find('\a'), std::string::npos);
  const std::regex iso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{2}[+-]\d{2}:\d{2})");
  EXPECT_TRUE(std::regex_match(json["started_iso"].text, iso)) << json["started_iso"].text;
  EXPECT_TRUE(std::regex_match(json["finished_iso"].text, iso)) << json["finished_iso"].text;
  // The same reading as the report's text ("HH:MM:SS  MM-DD-YYYY").
  EXPECT_EQ(json["started"].text.substr(16, 4), json["started_iso"].text.substr(0, 4));
  EXPECT_NE(layout.result().find("FUNC.VALUE =   90.71336"), std::string::npos);
}

// A problem refused by a check keeps the check's message in the JSON, and a
// stop's text on standard error leaves standard output to the JSON.
TEST(JsonOnStandardOutput, RejectedProblemKeepsTheChecksMessage) {
  ProgramLayout layout;
  layout.write_problem(zero_coefficient_problem());
  const ChildOutcome o = run_to_end(layout, {"--json", "-"});
  const JsonValue json = JsonReader::parse(o.run.out);
  EXPECT_EQ(json["outcome"].text, "rejected");
  EXPECT_EQ(json["message"].text, "COEFFICIENT K(2) IS 0");
  EXPECT_EQ(json["module"].text, "CUTBOX");
  EXPECT_NE(o.err.find("\nCOEFFICIENT K(2) IS 0\n"), std::string::npos) << o.err;
  EXPECT_TRUE(ends_with(o.err, "\nSTOP in module CUTBOX   at address 0001:0000\n")) << o.err;
}

// The time limit ends the search, and the check still runs after it; an
// interrupt by the user alone skips it.
TEST(VerifyAfterTimeLimit, StillRunsTheCheck) {
  ProgramLayout layout;
  layout.write_problem(slow_problem());
  const std::string json_path = layout.root() + "/run.json";
  const ChildOutcome o = run_to_end(layout, {"-q", "--time-limit", "0.3", "--verify", "--json", json_path});
  EXPECT_EQ(o.run.status, 0);
  const std::string report = layout.result();
  const std::size_t limit = report.find("\r\nTIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL\r\n");
  const std::size_t check = report.find("\r\nCHECK: BEST VERTEX VALUE = ");
  ASSERT_NE(limit, std::string::npos) << report;
  ASSERT_NE(check, std::string::npos) << report;
  EXPECT_LT(limit, check);
  EXPECT_EQ(report.find("CHECK SKIPPED"), std::string::npos);
  const JsonValue json = JsonReader::parse(read_file(json_path));
  EXPECT_EQ(json["interruption"].text, "time limit");
  EXPECT_NE(json["check"]["verdict"].text, "skipped");
  EXPECT_EQ(json["check"]["candidates"].text, "10485760");
}

}  // namespace
}  // namespace cutbox::testing
