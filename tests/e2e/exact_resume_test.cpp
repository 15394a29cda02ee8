// Long exact runs on the command line: stopped by the time limit, a signal
// or a kill and resumed from --checkpoint, they report what a run that was
// never stopped reports; a checkpoint that is not the run's own is refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace cutbox::testing {
namespace {

// Runs the generator through the shell and returns what it wrote. Each call overwrites the same
// generated.qpl in the layout's root, so a caller that needs two problems at once has to save the
// first one's text. An empty flag only leaves an extra space, which the shell drops.
std::string generated_problem(const ProgramLayout& layout, int M, int seed, const std::string& flag = "") {
  const std::string path = layout.root() + "/generated.qpl";
  const std::string command = std::string(CUTBOX_MAKE_PROBLEM) + " " + std::to_string(M) + " " + std::to_string(seed) +
                              " " + flag + " > " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_file(path);
}

// A run ended by a signal gives -1, which matches none of the codes these tests expect: 0 for
// finished, 3 for stopped early, 2 for refused.
int exit_code(const Finished& f) { return WIFEXITED(f.status) ? WEXITSTATUS(f.status) : -1; }

// The framework builds a new fixture for every test, so a checkpoint never passes from one test to
// the next. Within a test all runs share the layout, and with it the checkpoint and the result
// file.
class ExactResume : public ::testing::Test {
 protected:
  std::string checkpoint() const { return layout_.root() + "/run.ckpt"; }
  // The caller's arguments go after the fixed ones, so a case can end with a problem path of its
  // own. --exit-status is what lets the tests tell a stopped run from a finished one.
  Finished exact(std::vector<std::string> more) const {
    std::vector<std::string> args = {"--exact", "--plain-enumeration", "--exit-status", "--threads", "2", "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return run_cutbox(layout_, args);
  }
  ProgramLayout layout_;
};

TEST_F(ExactResume, RunsStoppedByTheTimeLimitAndResumedReportTheWholeRun) {
  struct Case {
    int M, seed;
    std::string flag;
  };
  const Case cases[] = {{24, 3, ""}, {22, 5, "--tied"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "M = " << c.M << " " << c.flag);
    // The second case reuses the layout; the first case's checkpoint would be refused there as
    // another problem's.
    std::filesystem::remove(checkpoint());
    layout_.write_problem(generated_problem(layout_, c.M, c.seed, c.flag));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(exit_code(exact({})), 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // Read at once, because the next run writes over the result file.
    const std::string whole = layout_.result();
    // An eighth of the whole run a stop (0.1 s at least): a slow build (the
    // sanitizers, a loaded machine) spends more of each run on starting and
    // resuming, and would otherwise gain little past them; and a machine that
    // grows quieter after the whole run (three times as fast, say) still
    // stops the resumed runs twice.
    const std::string limit = std::to_string(std::max(0.1, took.count() / 8));

    int runs = 0;
    Finished last;
    // Each pass picks up where the previous one stopped, until a run exits with something other
    // than 3. The cap of 200 ends the loop if the runs gain nothing, and the assertion after it
    // then fails on the 3.
    do {
      last = exact({"--time-limit", limit, "--checkpoint", checkpoint(), "--json", layout_.root() + "/run.json"});
      ++runs;
      const std::string result = layout_.result();
      const std::string json = read_file(layout_.root() + "/run.json");
      if (runs > 1) {
        EXPECT_NE(result.find("\r\nRESUMED: CANDIDATES DONE BEFORE = "), std::string::npos);
        EXPECT_NE(json.find("\"resumed\": true"), std::string::npos);
      } else {
        EXPECT_EQ(result.find("RESUMED"), std::string::npos);
        EXPECT_NE(json.find("\"resumed\": false"), std::string::npos);
        EXPECT_NE(json.find("\"candidates_before\": 0"), std::string::npos);
      }
    } while (exit_code(last) == 3 && runs < 200);
    ASSERT_EQ(exit_code(last), 0) << last.err;
    // If the whole run took 4 s, the limit is 0.5 s. Even at three times the speed the work needs
    // 1.33 s, so 0.5 + 0.5 + 0.33 still makes three runs.
    EXPECT_GE(runs, 3) << "stopped and resumed twice at least";
    // The resumed report has a RESUMED line that the whole run's lacks, so the helper must drop
    // that as well as the times for the two to match.
    EXPECT_EQ(without_run_times(layout_.result()), without_run_times(whole));
  }
}

TEST_F(ExactResume, ASignalStopKeepsTheCheckpointAndAKillLeavesAWholeOne) {
  // The problem must outlast all the runs below, since their progress adds up: 27 * 2^26 is about
  // 1.8E9 candidates, against roughly 3 s of searching in total.
  layout_.write_problem(generated_problem(layout_, 27, 11));
  const auto started_then = [&](int signal_number, std::chrono::milliseconds after) {
    return run_cutbox(
        layout_,
        {"--exact", "--plain-enumeration", "--exit-status", "--quiet", "--threads", "2", "--checkpoint", checkpoint()},
        [&](pid_t pid, const std::string&) {
          // The sleep passes while the program works; a run that ended sooner would exit with 0
          // and fail the caller's check.
          std::this_thread::sleep_for(after);
          ::kill(pid, signal_number);
        });
  };
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    const Finished f = started_then(signal_number, std::chrono::milliseconds(500));
    // A 3 shows that the program caught the signal and ended by itself; death by the signal would
    // give -1.
    ASSERT_EQ(exit_code(f), 3) << f.err;
  }
  // The signals' runs each kept their work: the next run starts from it.
  for (int kill = 0; kill < 5; ++kill) {
    // SIGKILL cannot be caught, so there is no last save. The delays of 100, 197, 294, 391 and 488
    // ms let the kill land at different moments of the run.
    const Finished f = started_then(SIGKILL, std::chrono::milliseconds(100 + 97 * kill));
    ASSERT_TRUE(WIFSIGNALED(f.status));
    // Ten milliseconds are enough to load the checkpoint and stop again. A damaged file would give
    // 2 instead of 3.
    const Finished next = exact({"--time-limit", "0.01", "--checkpoint", checkpoint()});
    EXPECT_EQ(exit_code(next), 3) << next.err;
    EXPECT_NE(layout_.result().find("RESUMED: CANDIDATES DONE BEFORE = "), std::string::npos);
  }
}

TEST_F(ExactResume, ACheckpointOfAnotherRunIsRefused) {
  layout_.write_problem(worked_example_problem());
  // The finished run leaves its checkpoint behind, and the cases below start from it.
  ASSERT_EQ(exit_code(exact({"--checkpoint", checkpoint()})), 0);
  const std::string plugin = layout_.root() + "/bowl.so";
  std::filesystem::copy_file(PLUGIN_CONVEX_BOWL, plugin);
  ASSERT_EQ(exit_code(exact({"--checkpoint", layout_.root() + "/bowl.ckpt", "--objective", plugin})), 0);
  const std::string cut = layout_.root() + "/cut.ckpt";
  const std::string text = read_file(checkpoint());
  write_file(cut, text.substr(0, text.size() / 2));

  const std::string other_problem = layout_.root() + "/other.qpl";
  write_file(other_problem, generated_problem(layout_, 4, 1));
  // The same bytes under another name: the objective's path is part of what a checkpoint is
  // matched on.
  const std::string moved_plugin = layout_.root() + "/moved.so";
  std::filesystem::copy_file(PLUGIN_CONVEX_BOWL, moved_plugin);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"another problem",
       {"--checkpoint", checkpoint(), other_problem},
       "cutbox: the checkpoint '" + checkpoint() + "' is of another problem\n"},
      {"a plugin on a checkpoint of the built-in objective",
       {"--checkpoint", checkpoint(), "--objective", plugin},
       "cutbox: the checkpoint '" + checkpoint() + "' is of another objective\n"},
      {"the plugin at another path",
       {"--checkpoint", layout_.root() + "/bowl.ckpt", "--objective", moved_plugin},
       "cutbox: the checkpoint '" + layout_.root() + "/bowl.ckpt' is of another objective\n"},
      {"a checkpoint cut short",
       {"--checkpoint", cut},
       "cutbox: the checkpoint '" + cut + "' is cut short or damaged\n"},
      {"the problem file as the checkpoint",
       {"--checkpoint", layout_.problem_path()},
       "cutbox: the checkpoint '" + layout_.problem_path() + "' is not a checkpoint of cutbox\n"},
      {"a folder that is not there",
       {"--checkpoint", layout_.root() + "/none/run.ckpt"},
       "cutbox: cannot write the checkpoint '" + layout_.root() + "/none/run.ckpt': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken afresh for each case, to show that a refused run leaves the existing checkpoint byte
    // for byte as it was.
    const std::string before = read_file(checkpoint());
    const Finished f = exact(c.args);
    EXPECT_EQ(exit_code(f), 2);
    EXPECT_EQ(f.err, c.message);
    EXPECT_EQ(read_file(checkpoint()), before);
  }
  // The plugin's file changed in place is another objective too.
  std::filesystem::copy_file(PLUGIN_CONVEX_BOWL, plugin, std::filesystem::copy_options::overwrite_existing);
  {
    std::string bytes = read_file(plugin);
    // One byte past the end changes the file's content but not the code that gets loaded, and the
    // path stays the one the checkpoint was made with. Only a comparison of the content can tell
    // the difference.
    bytes += '\0';
    write_file(plugin, bytes);
  }
  const Finished changed = exact({"--checkpoint", layout_.root() + "/bowl.ckpt", "--objective", plugin});
  EXPECT_EQ(exit_code(changed), 2);
  EXPECT_EQ(changed.err, "cutbox: the checkpoint '" + layout_.root() + "/bowl.ckpt' is of another objective\n");
}

}  // namespace
}  // namespace cutbox::testing
