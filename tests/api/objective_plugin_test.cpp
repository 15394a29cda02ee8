// The objective as a plugin (--objective FILE.so), run by the built program:
// the example plugin in C against the same objective as a plain C++ function
// linked into this test and handed to the library, to the last bit, in the
// search, --exact and --verify; the plugins that break the rules, each with
// its message; init and fini around the evaluations.  The library's loader
// of a plugin gives the same answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <bit>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cutbox/solver.h"
#include "tests/support/json_reader.h"
#include "tests/support/problem_text.h"
#include "tests/support/program_run.h"

// Most cases write a problem file into a fresh layout, start the built program on it and read back
// its exit status, streams, JSON and result file. For the reference answers the same problem is
// converted and solved in this process. The plugin paths are macros set outside this source, one
// per plugin build. Settings for a plugin travel through environment variables, which must be set
// before the program starts because the child inherits them. The last two tests leave the program
// out and call the loader directly.
float objective(std::span<const float> x);  // examples/convex_bowl.cpp

namespace cutbox::testing {
namespace {

// Singles are compared as bit patterns, which is stricter than ==: 0 and -0 differ here
// (0x00000000 against 0x80000000), and a NaN matches itself.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

cutbox::Problem library_problem(const Problem& p) {
  cutbox::Problem q;
  q.XMIN = p.XMIN;
  q.XMAX = p.XMAX;
  q.K = p.K;
  q.A = p.A;
  q.DELTA1 = p.DELTA1;
  q.DELTA_FUNC = p.DELTA_FUNC;
  q.DELTA2 = p.DELTA2;
  // The objective must be set: without one the library falls back on its own, whose best value on
  // the worked example is 90.71 where the bowl gives 94. The leading :: picks the global function
  // declared above, whatever the enclosing namespaces hold.
  q.objective = [](std::span<const float> x) { return ::objective(x); };
  return q;
}

// The worked example, and problems whose points and values round.
const Problem kProblems[] = {
    {{0, 0, -5}, {10, 10, 5}, {1, 2, -1}, 10},
    {{-1.5f, 0.25f, 2, -3.75f, 0.1f, 1}, {4.5f, 3.3f, 9.7f, 2.2f, 6.1f, 1.9f}, {1, 0.7f, -1.3f, 2, 0.9f, -0.4f}, 3.1f},
    {{0, 1, -2, 0.5f, -1, 3, 0, 2},
     {7, 5.5f, 4, 8.25f, 3, 9, 6.6f, 5},
     {1.1f, -0.6f, 1, 0.3f, -2, 1.7f, 1, 0.8f},
     4.4f,
     0.02f,
     0.005f,
     0.05f},
};

struct PluginRun {
  Finished finished;
  JsonValue json;
  std::string result;  // the result file
};

// Both files are read into memory before returning, since the layout is local to this call. The
// run must get far enough to write its JSON, as solved and stopped runs do; a plugin that cannot
// be loaded leaves none, so that test calls run_cutbox itself.
PluginRun run_with_plugin(const Problem& p, const std::string& plugin, std::vector<std::string> extra) {
  ProgramLayout layout;
  layout.write_problem(problem_text(p));
  const std::string json_path = layout.root() + "/result.json";
  std::vector<std::string> args = {"--quiet", "--objective", plugin, "--json", json_path};
  args.insert(args.end(), extra.begin(), extra.end());
  PluginRun run;
  run.finished = run_cutbox(layout, args);
  run.json = JsonReader::parse(read_file(json_path));
  run.result = layout.result();
  return run;
}

void expect_same_answer(const JsonValue& json, const Result& linked) {
  ASSERT_EQ(json["outcome"].text, "solved");
  ASSERT_EQ(linked.status, Status::kSolved);
  const JsonValue& x = json["result"]["X"];
  ASSERT_EQ(x.items.size(), linked.XOPT.size());
  for (std::size_t i = 0; i < x.items.size(); ++i)
    EXPECT_EQ(bits(x.items[i].single_value()), bits(linked.XOPT[i])) << i;
  EXPECT_EQ(bits(json["result"]["FUNC_VALUE"].single_value()), bits(linked.FUNC_VALUE));
  EXPECT_EQ(json["statistics"]["evaluations"].text, std::to_string(linked.evaluations));
}

TEST(ObjectivePlugin, GivesTheAnswerOfTheSameObjectiveLinkedInToTheLastBit) {
  for (const Problem& p : kProblems) {
    SCOPED_TRACE("M = " + std::to_string(p.XMIN.size()));
    const cutbox::Problem linked_problem = library_problem(p);
    const Result search = solve(linked_problem);
    // Two threads here against three in the program's runs below: neither the answer nor the count
    // may depend on the number of workers.
    const Result exact = solve_exact(linked_problem, 2);

    const PluginRun searched = run_with_plugin(p, PLUGIN_CONVEX_BOWL, {});
    EXPECT_TRUE(searched.finished.exited_with(0));
    expect_same_answer(searched.json, search);
    const JsonValue& statistics = searched.json["statistics"];
    // Equal counters show that both searches took the same path, beyond merely ending at the same
    // point.
    EXPECT_EQ(bits(statistics["recursions"].single_value()), bits(search.RECURSIONS));
    EXPECT_EQ(bits(statistics["depth"].single_value()), bits(search.DEPTH));
    EXPECT_EQ(bits(statistics["support_failures"].single_value()), bits(search.SUPPORT_FAILURES));

    const PluginRun enumerated = run_with_plugin(p, PLUGIN_CONVEX_BOWL, {"--exact", "--threads", "3"});
    EXPECT_TRUE(enumerated.finished.exited_with(0));
    expect_same_answer(enumerated.json, exact);

    const PluginRun verified = run_with_plugin(p, PLUGIN_CONVEX_BOWL, {"--verify", "--threads", "3"});
    EXPECT_TRUE(verified.finished.exited_with(0));
    // With --verify the reported answer and evaluation count remain those of the search; the
    // enumeration appears only under "check".
    expect_same_answer(verified.json, search);
    EXPECT_EQ(bits(verified.json["check"]["best_vertex_value"].single_value()), bits(exact.FUNC_VALUE));
    // The library's count includes one final evaluation after the enumeration, which is no vertex:
    // 6 evaluations on the worked example are 5 vertices.
    EXPECT_EQ(verified.json["check"]["vertices"].text, std::to_string(exact.evaluations - 1));
  }
}

TEST(ObjectivePlugin, TheJsonNamesItAndTheReportIsTheUsualOne) {
  const PluginRun run = run_with_plugin(kProblems[0], PLUGIN_CONVEX_BOWL, {"--exact"});
  const JsonValue& named = run.json["objective"];
  EXPECT_EQ(named["name"].text, "convex bowl");
  EXPECT_EQ(named["path"].text, PLUGIN_CONVEX_BOWL);
  // The bowl's best vertex of the worked example, (10, 0, 0): 9^2 + 2^2 + 3^2.
  EXPECT_NE(run.result.find("\r\nFUNC.VALUE =   94 \r\n"), std::string::npos) << run.result;
  EXPECT_NE(run.result.find("\r\nVERTICES EVALUATED =  5     OF CANDIDATES =  12 \r\n"), std::string::npos)
      << run.result;
}

TEST(ObjectivePlugin, ANameWithoutASlashIsTakenFromTheWorkingDirectoryOnly) {
  const std::filesystem::path plugin(PLUGIN_CONVEX_BOWL);
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  // On the library path but not in the working directory: not found.
  ::setenv("LD_LIBRARY_PATH", plugin.parent_path().c_str(), 1);
  // The dynamic loader looks up a bare name along its library path and would find the plugin
  // there; the run fails only because the name is taken as ./convex_bowl.so.
  const Finished searched = run_cutbox(layout, {"--quiet", "--objective", plugin.filename().string()});
  ::unsetenv("LD_LIBRARY_PATH");
  EXPECT_TRUE(searched.exited_with(2));
  EXPECT_NE(searched.err.find("./convex_bowl.so: cannot open shared object file"), std::string::npos) << searched.err;
  // This has to be checked before the second run, which writes its result into the same layout.
  EXPECT_FALSE(layout.result_exists());
  // Copied there: found.
  std::filesystem::copy_file(plugin, layout.run_dir() + "/convex_bowl.so");
  const Finished found = run_cutbox(layout, {"--quiet", "--objective", "convex_bowl.so", "--exact"});
  EXPECT_TRUE(found.exited_with(0));
  EXPECT_NE(layout.result().find("FUNC.VALUE =   94 "), std::string::npos);
}

// cutbox_objective of the header without extern "C", as the Itanium C++ ABI
// mangles it.
const std::string kMangledObjective = "_Z16cutbox_objectiveiPKf";

std::string demangled(const std::string& symbol) {
  FILE* filter = ::popen(("c++filt " + symbol).c_str(), "r");
  if (filter == nullptr) return "";
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, filter) != nullptr) text += buffer;
  ::pclose(filter);
  return text;
}

TEST(ObjectivePlugin, TheMangledNameOfTheLinkageHintIsTheHeadersSignature) {
  EXPECT_EQ(demangled(kMangledObjective), "cutbox_objective(int, float const*)\n");
}

TEST(ObjectivePlugin, ALibraryThatCannotBeUsedIsAnErrorOfTheArguments) {
  const struct Case {
    std::string plugin;
    std::string reason;  // the loader's, after the file's name
  } cases[] = {
      {"/nonexistent/objective.so",
       "/nonexistent/objective.so: cannot open shared object file: No such file or directory"},
      {PLUGIN_NO_OBJECTIVE, std::string(PLUGIN_NO_OBJECTIVE) + ": undefined symbol: cutbox_objective"},
      {CUTBOX_SOURCE_DIR "/examples/SYSIN.QPL", CUTBOX_SOURCE_DIR "/examples/SYSIN.QPL: "},
      {PLUGIN_CXX_LINKAGE, std::string(PLUGIN_CXX_LINKAGE) +
                               ": undefined symbol: cutbox_objective (the library defines " + kMangledObjective +
                               " with C++ linkage, where dlsym cannot find it: declare the plugin's functions "
                               "extern \"C\", as cutbox/objective_plugin.h does)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    const std::string json_path = layout.root() + "/result.json";
    const Finished f = run_cutbox(layout, {"--objective", c.plugin, "--json", json_path});
    EXPECT_TRUE(f.exited_with(2));
    const std::string line = "cutbox: cannot use the objective library '" + c.plugin + "': " + c.reason;
    EXPECT_EQ(f.err.substr(0, line.size()), line);
    EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << "one line: " << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_FALSE(layout.result_exists());
    EXPECT_FALSE(std::filesystem::exists(json_path));
  }
}

// The loader would wait for a writer of a named pipe for ever, and read a
// device to its end: such files are refused before it opens them.
TEST(ObjectivePlugin, AFileThatIsNoRegularFileIsRefusedBeforeLoading) {
  ScratchDir dir;
  const std::string fifo = dir.path() + "/objective.so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct Case {
    std::string plugin;
    std::string reason;
  } cases[] = {
      {fifo, fifo + ": not a regular file but a named pipe"},
      {"/dev/zero", "/dev/zero: not a regular file but a device"},
      {dir.path(), dir.path() + ": not a regular file but a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    const Finished f = run_cutbox(layout, {"--objective", c.plugin});
    EXPECT_LT(f.seconds, 10) << "at once";
    EXPECT_TRUE(f.exited_with(2));
    EXPECT_EQ(f.err, "cutbox: cannot use the objective library '" + c.plugin + "': " + c.reason + "\n");
    EXPECT_FALSE(layout.result_exists());
  }
}

// The stop line is the one the method gives; the note beside it names the
// call and what it gave: the point of a NaN (on one thread of the
// enumeration: on several, whichever fault came first), the count init
// refused.
TEST(ObjectivePlugin, AFaultOfThePluginStopsTheRunInTheModuleFuncAndTheNoteNamesTheCall) {
  const std::string overflow = "Overflow in module FUNC     at address 0002:0006";
  const struct Case {
    std::string plugin;
    std::vector<std::string> mode;
    std::string stop, message, note;
  } cases[] = {
      {PLUGIN_NAN_VALUE, {}, overflow, "Overflow", "cutbox_objective returned nan at x = (10, 0, -0)"},
      {PLUGIN_NAN_VALUE,
       {"--exact", "--threads", "1"},
       overflow,
       "Overflow",
       "cutbox_objective returned nan at x = (10, 2.5, 5)"},
      // The search comes first, and meets the NaN before the enumeration.
      {PLUGIN_NAN_VALUE, {"--verify"}, overflow, "Overflow", "cutbox_objective returned nan at x = (10, 0, -0)"},
      {PLUGIN_REFUSING_INIT,
       {},
       "Illegal function call in module FUNC     at address 0002:0005",
       "Illegal function call",
       "cutbox_objective_init(3) returned 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + (c.mode.empty() ? "" : " " + c.mode[0]));
    const PluginRun run = run_with_plugin(kProblems[0], c.plugin, c.mode);
    EXPECT_TRUE(run.finished.exited_with(0));
    EXPECT_TRUE(ends_with(run.finished.out, "\n" + c.stop + "\n")) << run.finished.out;
    EXPECT_EQ(run.finished.err, "cutbox: " + c.note + "\n");
    EXPECT_EQ(run.json["outcome"].text, "stopped");
    EXPECT_EQ(run.json["message"].text, c.message);
    EXPECT_EQ(run.json["module"].text, "FUNC");
    EXPECT_EQ(run.json["objective"]["name"].text, "test plugin");
    ASSERT_EQ(run.json["notes"].items.size(), 1u);
    EXPECT_EQ(run.json["notes"].items[0].text, c.note);
  }
}

// A plugin in C++ may throw: on the thread of the run or on any worker of the
// enumeration, the exception ends the run as the fatal stop of FUNC, and its
// text (on one line) is a note.
TEST(ObjectivePlugin, AnExceptionOfThePluginIsTheStopOfFuncWithItsText) {
  const std::string thrown = "the model has no value beyond x(1) = 5";
  const struct Case {
    std::string plugin;
    std::vector<std::string> mode;
    std::string what;
    int status;
  } cases[] = {
      {PLUGIN_THROWING, {}, thrown, 0},
      {PLUGIN_THROWING, {"--exact", "--threads", "4", "--exit-status"}, thrown, 1},
      {PLUGIN_THROWING, {"--verify", "--threads", "3"}, thrown, 0},
      {PLUGIN_THROWING_OTHER, {"--exit-status"}, "an exception that is no std::exception", 1},
      {PLUGIN_THROWING_INIT, {}, "no model file", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + (c.mode.empty() ? "" : " " + c.mode[0]));
    const PluginRun run = run_with_plugin(kProblems[0], c.plugin, c.mode);
    EXPECT_TRUE(run.finished.exited_with(c.status)) << run.finished.status;
    EXPECT_TRUE(ends_with(run.finished.out, "\nIllegal function call in module FUNC     at address 0002:0005\n"))
        << run.finished.out;
    const std::string note = "the objective library '" + c.plugin + "' threw an exception: " + c.what;
    EXPECT_EQ(run.finished.err, "cutbox: " + note + "\n");
    EXPECT_EQ(run.json["outcome"].text, "stopped");
    EXPECT_EQ(run.json["message"].text, "Illegal function call");
    EXPECT_EQ(run.json["module"].text, "FUNC");
    ASSERT_EQ(run.json["notes"].items.size(), 1u);
    EXPECT_EQ(run.json["notes"].items[0].text, note);
    EXPECT_TRUE(ends_with(run.result, "DELTA2 = .05 \r\n")) << "the echo, whole: " << run.result;
  }
}

// exit() in the plugin, on the run's thread or on a worker: the run is lost,
// but its end is told, and --exit-status gives it a status of its own.
TEST(ObjectivePlugin, APluginThatCallsExitEndsTheRunWithItsAccount) {
  const struct Case {
    std::vector<std::string> mode;
    int status;
  } cases[] = {
      {{}, 0},
      {{"--exit-status"}, 7},
      {{"--exact", "--threads", "4", "--exit-status"}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.empty() ? "search" : c.mode.back());
    const PluginRun run = run_with_plugin(kProblems[0], PLUGIN_EXITING, c.mode);
    EXPECT_TRUE(run.finished.exited_with(c.status)) << run.finished.status;
    const std::string note = "the objective library '" + std::string(PLUGIN_EXITING) +
                             "' called exit() during the run: the run ends without its report";
    EXPECT_EQ(run.finished.err, "cutbox: " + note + "\n");
    EXPECT_EQ(run.json["outcome"].text, "exited");
    EXPECT_TRUE(run.json["message"].is_null());
    EXPECT_TRUE(run.json["result"].is_null());
    EXPECT_EQ(run.json["problem"]["M"].text, "3");
    ASSERT_EQ(run.json["notes"].items.size(), 1u);
    EXPECT_EQ(run.json["notes"].items[0].text, note);
    EXPECT_TRUE(ends_with(run.result, "DELTA2 = .05 \r\n")) << "the echo, whole: " << run.result;
  }
}

// File names are bytes: those that are not UTF-8 reach the JSON as U+FFFD,
// in the objective's path and in the notes that name the problem file.
TEST(ObjectivePlugin, NamesThatAreNotUtf8AreReplacedInTheJson) {
  ProgramLayout layout;
  std::filesystem::copy_file(PLUGIN_CONVEX_BOWL, layout.run_dir() + "/bowl\xFF.so");
  std::string lf_only = worked_example_problem();
  std::erase(lf_only, '\r');
  write_file(layout.run_dir() + "/p\xFE.qpl", lf_only);
  const std::string json_path = layout.root() + "/result.json";
  const Finished f = run_cutbox(layout, {"-q", "--objective", "bowl\xFF.so", "--json", json_path, "p\xFE.qpl"});
  EXPECT_TRUE(f.exited_with(0));
  const std::string text = read_file(json_path);
  EXPECT_EQ(text.find_first_of("\xFE\xFF"), std::string::npos) << text;
  const JsonValue json = JsonReader::parse(text);
  EXPECT_EQ(json["objective"]["path"].text, "bowl\xEF\xBF\xBD.so");
  ASSERT_EQ(json["notes"].items.size(), 1u);
  EXPECT_EQ(json["notes"].items[0].text.rfind("the problem file 'p\xEF\xBF\xBD.qpl' has line feeds", 0), 0u)
      << json["notes"].items[0].text;
}

// A plugin that declares its terms: the bounded search gives the answer of
// every vertex, with the proof after the counts; terms that break the rules
// have every vertex evaluated, with the note that says why.
TEST(ObjectivePlugin, TermsGiveTheBoundedSearchOrANoteThatSaysWhyNot) {
  const PluginRun every = run_with_plugin(kProblems[1], PLUGIN_BOWL_TERMS, {"--exact", "--plain-enumeration"});
  const PluginRun bounded = run_with_plugin(kProblems[1], PLUGIN_BOWL_TERMS, {"--exact"});
  ASSERT_EQ(bounded.json["outcome"].text, "solved");
  EXPECT_EQ(bounded.json["bounded_search"]["proof"].text, "complete");
  EXPECT_EQ(bounded.json["bounded_search"]["gap"].text, "0");
  EXPECT_TRUE(every.json["bounded_search"].is_null());
  const JsonValue& x = bounded.json["result"]["X"];
  ASSERT_EQ(x.items.size(), every.json["result"]["X"].items.size());
  for (std::size_t i = 0; i < x.items.size(); ++i)
    EXPECT_EQ(bits(x.items[i].single_value()), bits(every.json["result"]["X"].items[i].single_value())) << i;
  EXPECT_EQ(bits(bounded.json["result"]["FUNC_VALUE"].single_value()),
            bits(every.json["result"]["FUNC_VALUE"].single_value()));
  EXPECT_NE(bounded.result.find("BOUNDED SEARCH: NODES = "), std::string::npos);
  EXPECT_NE(bounded.result.find("GAP =          0 \r\n"), std::string::npos);

  const struct Case {
    std::string plugin, note;
  } refusals[] = {
      {PLUGIN_CONCAVE_TERMS, "cutbox: term 1 of the objective is not convex: at x(1) = "},
      {PLUGIN_WRONG_TERMS, "cutbox: the terms do not sum to the objective: at x = ("},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.plugin);
    const PluginRun run = run_with_plugin(kProblems[0], c.plugin, {"--exact"});
    EXPECT_TRUE(run.finished.exited_with(0));
    EXPECT_EQ(run.json["outcome"].text, "solved");
    EXPECT_TRUE(run.json["bounded_search"].is_null());
    EXPECT_EQ(run.finished.err.rfind(c.note, 0), 0u) << run.finished.err;
    EXPECT_NE(run.finished.err.find("; every vertex is evaluated instead of the bounded search\n"), std::string::npos);
    EXPECT_EQ(run.result.find("BOUNDED SEARCH"), std::string::npos);
    EXPECT_NE(run.result.find("VERTICES EVALUATED =  5     OF CANDIDATES =  12 "), std::string::npos);
  }
}

// The exact mode evaluates vertices only; the convexity check after it meets
// the objective inside the polytope, where this one fails: the check is left
// undone with a note, and the run keeps its answer.
TEST(ObjectivePlugin, AFaultAtASampledPointLeavesTheConvexityCheckUndone) {
  const PluginRun run = run_with_plugin(kProblems[0], PLUGIN_NAN_INSIDE, {"--exact"});
  EXPECT_TRUE(run.finished.exited_with(0));
  EXPECT_EQ(run.json["outcome"].text, "solved");
  EXPECT_TRUE(run.json["convexity"].is_null());
  const std::string notes[] = {"the convexity check was left undone: Overflow in module FUNC at a sampled point",
                               "cutbox_objective returned nan at x = (4.1164455, 3.6442356, 1.4049168)"};
  EXPECT_EQ(run.finished.err, "cutbox: " + notes[0] + "\ncutbox: " + notes[1] + "\n");
  ASSERT_EQ(run.json["notes"].items.size(), 2u);
  EXPECT_EQ(run.json["notes"].items[0].text, notes[0]);
  EXPECT_EQ(run.json["notes"].items[1].text, notes[1]);
}

// The number after init is the count of variables. A single init line even with four threads shows
// that the workers share one initialised plugin.
TEST(ObjectivePlugin, InitAndFiniBracketTheEvaluationsOnce) {
  const struct Case {
    std::vector<std::string> mode;
    std::string problem;
    std::string log;
  } cases[] = {
      {{}, worked_example_problem(), "init 3\nfini\n"},
      {{"--exact", "--threads", "4"}, worked_example_problem(), "init 3\nfini\n"},
      {{"--verify"}, worked_example_problem(), "init 3\nfini\n"},
      // A problem the checks reject is never evaluated.
      {{}, problem_text({{0, 0}, {10, 10}, {1, 0}, 5}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.empty() ? "search" : c.mode[0]);
    ProgramLayout layout;
    layout.write_problem(c.problem);
    // The plugin appends to its log, so each case needs a new file for the comparison to see its
    // own lines only.
    const std::string log = layout.root() + "/plugin.log";
    ::setenv("CUTBOX_PLUGIN_LOG", log.c_str(), 1);
    std::vector<std::string> args = {"--quiet", "--objective", PLUGIN_LOGGING};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    const Finished f = run_cutbox(layout, args);
    ::unsetenv("CUTBOX_PLUGIN_LOG");
    EXPECT_TRUE(f.exited_with(0));
    // A plugin whose init never ran creates no file, which counts as an empty log. The rejected
    // problem, with K(2) = 0, relies on this.
    EXPECT_EQ(std::filesystem::exists(log) ? read_file(log) : "", c.log);
  }
}

// The installed header tells a plugin's author the range of n; the program
// hands the plugin every count of it, up to the exact mode's 40.
TEST(ObjectivePlugin, TheHeadersRangeOfNIsWhatTheProgramPasses) {
  const std::string header = read_file(CUTBOX_SOURCE_DIR "/api/cutbox/objective_plugin.h");
  EXPECT_NE(header.find("n is the problem's M: 1 to 20 in the search and 1 to 40"), std::string::npos);
  const struct Case {
    int M;
    std::vector<std::string> mode;
    std::string log;  // what init was given
  } cases[] = {
      {20, {}, "init 20\nfini\n"},
      {40, {"--exact"}, "init 40\nfini\n"},
      {21, {}, ""},
      {41, {"--exact"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("M = " + std::to_string(c.M) + (c.mode.empty() ? "" : " " + c.mode[0]));
    Problem p;
    p.XMIN.assign(static_cast<std::size_t>(c.M), 0);
    p.XMAX.assign(static_cast<std::size_t>(c.M), 1);
    p.K.assign(static_cast<std::size_t>(c.M), 1);
    p.A = 1.5f;
    ProgramLayout layout;
    layout.write_problem(problem_text(p));
    const std::string log = layout.root() + "/plugin.log";
    ::setenv("CUTBOX_PLUGIN_LOG", log.c_str(), 1);
    // Long enough to start the search or the enumeration, not to end it.
    std::vector<std::string> args = {"--quiet", "--time-limit", "0.2", "--objective", PLUGIN_LOGGING};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    const Finished f = run_cutbox(layout, args);
    ::unsetenv("CUTBOX_PLUGIN_LOG");
    EXPECT_TRUE(f.exited_with(0));
    EXPECT_EQ(std::filesystem::exists(log) ? read_file(log) : "", c.log);
  }
}

TEST(LoadObjectivePlugin, GivesTheLibraryTheAnswersOfTheLinkedObjective) {
  for (const Problem& p : kProblems) {
    SCOPED_TRACE("M = " + std::to_string(p.XMIN.size()));
    const cutbox::Problem linked = library_problem(p);
    cutbox::Problem loaded = linked;
    // The number of variables is passed at load time because init receives it, so a plugin is
    // loaded anew for each problem.
    const PluginObjective plugin = load_objective_plugin(PLUGIN_CONVEX_BOWL, static_cast<int>(p.XMIN.size()));
    ASSERT_EQ(plugin.error, "");
    EXPECT_EQ(plugin.name, "convex bowl");
    loaded.objective = plugin.objective;
    for (const bool exact : {false, true}) {
      const Result a = exact ? solve_exact(linked, 3) : solve(linked);
      const Result b = exact ? solve_exact(loaded, 3) : solve(loaded);
      ASSERT_EQ(b.status, Status::kSolved);
      ASSERT_EQ(b.XOPT.size(), a.XOPT.size());
      for (std::size_t i = 0; i < a.XOPT.size(); ++i) EXPECT_EQ(bits(b.XOPT[i]), bits(a.XOPT[i]));
      EXPECT_EQ(bits(b.FUNC_VALUE), bits(a.FUNC_VALUE));
      EXPECT_EQ(b.evaluations, a.evaluations);
    }
  }
}

TEST(LoadObjectivePlugin, SaysWhyAPluginCannotBeUsedAndFinishesItWithTheLastCopy) {
  EXPECT_EQ(load_objective_plugin("/nonexistent/objective.so", 3).error,
            "/nonexistent/objective.so: cannot open shared object file: No such file or directory");
  EXPECT_EQ(load_objective_plugin(PLUGIN_NO_OBJECTIVE, 3).error,
            std::string(PLUGIN_NO_OBJECTIVE) + ": undefined symbol: cutbox_objective");
  const PluginObjective refused = load_objective_plugin(PLUGIN_REFUSING_INIT, 3);
  EXPECT_EQ(refused.error, std::string(PLUGIN_REFUSING_INIT) + ": cutbox_objective_init(3) returned 4");
  EXPECT_FALSE(refused.objective);
  const PluginObjective thrown = load_objective_plugin(PLUGIN_THROWING_INIT, 3);
  EXPECT_EQ(thrown.error,
            std::string(PLUGIN_THROWING_INIT) + ": cutbox_objective_init threw an exception: no model file");
  EXPECT_FALSE(thrown.objective);

  ScratchDir dir;
  const std::string log = dir.path() + "/plugin.log";
  ::setenv("CUTBOX_PLUGIN_LOG", log.c_str(), 1);
  {
    ObjectiveFunction copy;
    {
      const PluginObjective plugin = load_objective_plugin(PLUGIN_LOGGING, 2);
      copy = plugin.objective;
    }
    EXPECT_EQ(read_file(log), "init 2\n");
    const float x[2] = {1.5f, 2};
    EXPECT_EQ(copy(x), 3.5f);
  }
  ::unsetenv("CUTBOX_PLUGIN_LOG");
  EXPECT_EQ(read_file(log), "init 2\nfini\n");
}

}  // namespace
}  // namespace cutbox::testing
