// The search's default thread count (one per core), the count adapted to the
// machine (search/thread_count.h) and fixed counts on a machine kept busy by
// a load this benchmark makes itself: LOAD child processes that spin at
// normal priority for the whole measurement.  Runs each problem with each of
// them back to back (the order rotated
// from one problem and repeat to the next, so that a drift of the other work
// on the machine falls on all of them), checks that every run gives the same
// result file and evaluation count, and prints per count the mean thread
// count of its batches, the median and least time of a repeat (all
// problems), and the median over problems and repeats of its ratio to the
// default's time on the same problem in the same repeat.
//
//   cutbox_threads_under_load [--load N] [--cost US] [--evaluations N]
//                             [--repeats N] [--counts A,B,...] [--exact] PROBLEM...
//
// --load: spinning processes (default 13; 0 for the quiet figure); --cost:
// microseconds of busy wait per evaluation (default 50); --evaluations: the
// search stops at the first change of level after this many of its own
// evaluations (default 20000), the same place at any count; --repeats:
// default 3; --counts: the fixed counts (default 1,2,4,8,15); --exact: the
// exact mode on the plain test objective in place of the search (--cost and
// --evaluations do not apply).
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "expensive_run.h"

namespace cutbox {
namespace {

// The spinning children; they end with this process whatever way it ends.
class Load {
 public:
  explicit Load(int processes) {
    const pid_t parent = getpid();
    for (int n = 0; n < processes; ++n) {
      const pid_t child = fork();
      if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (child > 0) children_.push_back(child);
    }
    // Until the scheduler has spread them over the cores.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~Load() {
    for (const pid_t child : children_) kill(child, SIGKILL);
    for (const pid_t child : children_) waitpid(child, nullptr, 0);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::vector<pid_t> children_;
};

std::string loadavg() {
  char text[128] = {};
  std::size_t n = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
  }
  std::string s(text, n);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<unsigned> counts_of(std::string_view list) {
  std::vector<unsigned> counts;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    counts.push_back(static_cast<unsigned>(std::atoi(std::string(list.substr(0, comma)).c_str())));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return counts;
}

int main_of(int argc, char** argv) {
  int load = 13;
  int repeats = 3;
  RunSettings settings;
  settings.stop_after_evaluations = 20000;
  std::vector<unsigned> counts = {1, 2, 4, 8, 15};
  std::vector<std::string> problems;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--load" && i + 1 < argc) {
      load = std::atoi(argv[++i]);
    } else if (a == "--cost" && i + 1 < argc) {
      settings.cost_us = std::atof(argv[++i]);
    } else if (a == "--evaluations" && i + 1 < argc) {
      settings.stop_after_evaluations = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--repeats" && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--counts" && i + 1 < argc) {
      counts = counts_of(argv[++i]);
    } else if (a == "--exact") {
      settings.exact = true;
      settings.cost_us = 0;
      settings.stop_after_evaluations = 0;
    } else {
      problems.emplace_back(a);
    }
  }
  // The default (one per core), the count adapted to the machine, and the
  // fixed counts.
  struct Config {
    unsigned threads;
    bool adapt;
    std::string name;
  };
  std::vector<Config> configs = {{0, false, "default"}, {0, true, "adapted"}};
  for (const unsigned n : counts) configs.push_back({n, false, std::to_string(n)});

  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each repeat shows as it ends
  std::printf("load before: %s\n", loadavg().c_str());
  const Load spinning(load);
  std::printf("spinning processes: %d; load with them: %s\n", load, loadavg().c_str());

  std::vector<std::vector<double>> totals(configs.size());
  std::vector<std::vector<double>> ratios(configs.size());
  std::vector<double> mean_threads(configs.size(), 0);
  std::vector<Run> first(problems.size());
  bool all_same = true;
  for (int r = 0; r < repeats; ++r) {
    std::vector<double> total(configs.size(), 0);
    for (std::size_t p = 0; p < problems.size(); ++p) {
      // The counts of one problem back to back: its ratios compare runs
      // seconds apart, whatever the other work does over the minutes.
      std::vector<double> seconds(configs.size(), 0);
      for (std::size_t k = 0; k < configs.size(); ++k) {
        const std::size_t c = (k + static_cast<std::size_t>(r) + p) % configs.size();
        RunSettings s = settings;
        s.threads = configs[c].threads;
        s.adapt = configs[c].adapt;
        Run run = run_once(problems[p], s);
        seconds[c] = run.seconds;
        mean_threads[c] += run.mean_threads / static_cast<double>(repeats * problems.size());
        if (first[p].result_file.empty()) {
          first[p] = std::move(run);
        } else if (!same(first[p], run)) {
          all_same = false;
          std::printf("%s: a different result with %s\n", problems[p].c_str(), configs[c].name.c_str());
        }
      }
      for (std::size_t c = 0; c < configs.size(); ++c) {
        total[c] += seconds[c];
        ratios[c].push_back(seconds[c] / seconds[0]);
      }
    }
    for (std::size_t c = 0; c < configs.size(); ++c) totals[c].push_back(total[c]);
    std::printf("repeat %d done; load: %s\n", r + 1, loadavg().c_str());
  }

  std::printf("%s, %s, %zu problem(s), %d repeat(s)\n", settings.exact ? "exact mode" : "search",
              settings.exact ? "plain objective" : (std::to_string(settings.cost_us) + " us per evaluation").c_str(),
              problems.size(), repeats);
  std::printf("threads\tmean_threads\tseconds_median\tseconds_min\tratio_to_default_median\n");
  for (std::size_t c = 0; c < configs.size(); ++c) {
    std::printf("%s\t%.2f\t%.3f\t%.3f\t%.3f\n", configs[c].name.c_str(), mean_threads[c], median(totals[c]),
                *std::min_element(totals[c].begin(), totals[c].end()), median(ratios[c]));
  }
  std::printf("same result at every count: %s\n", all_same ? "yes" : "NO");
  return all_same ? 0 : 1;
}

}  // namespace
}  // namespace cutbox

int main(int argc, char** argv) { return cutbox::main_of(argc, argv); }
