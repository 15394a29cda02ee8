// cutbox/solver.h: the search of the program cutbox as a library, for a
// problem given in code instead of a problem file.
//
//   maximise f(x)  subject to  XMIN(i) <= x(i) <= XMAX(i),  i = 1..M,
//                              K(1) x(1) + ... + K(M) x(M) = A
//
// solve() takes the program's own steps (the scaling y = K x, the
// resolution STEP, the search, the repair of the balance, the unscaling and
// the final evaluation), so a problem gives the same answer here as in a
// problem file, to the last bit.  Nothing is shown or written; every way a
// run can end comes back in the Result, never as an exception.
//
// Vectors here are 0-based: element 0 holds x(1).  Link with -lcutbox
// -pthread, or through find_package(cutbox) and the target cutbox::cutbox.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace cutbox {

// The objective at x, in the problem's own coordinates (x.size() is M).
// Larger is better.  Its value is taken as a single: an infinite or NaN
// value ends the run as the "Overflow" of the module FUNC.  It must give the
// same value for the same point every time; solve_exact on several threads,
// and solve with Control::threads other than 1, call it from all of them at
// once.  solve on several threads also calls it at points the run on one
// thread never visits (evaluations ahead of need in the climbs); their values,
// and an exception or an infinite value there, never reach the result.
using ObjectiveFunction = std::function<float(std::span<const float> x)>;

// The objective at many points in one call.  `points` holds
// points.size() / dimension rows, one point each, row after row, dimension
// (M) coordinates a row in the problem's own coordinates; the call stores
// the value of row r in values[r] (values.size() is the number of rows, and
// a value it leaves unwritten stays NaN).  Each value is taken as a single
// as the ObjectiveFunction's is: an infinite or NaN value ends the run as the
// "Overflow" of the module FUNC, and so does an arithmetic fault inside the
// call.  Both spans are valid during the call only.  solve_exact on several
// threads calls it from all of them at once, each thread with its own
// buffers, and must get for each row the value the point alone would get:
// the rows of a call, and the calls, come in no particular order.
using BatchObjective =
    std::function<void(std::span<const float> points, std::size_t dimension, std::span<float> values)>;

// The terms of a separable objective, f(x) = term(1, x(1)) + ... +
// term(M, x(M)): term i (1 to M) at x, in the problem's own coordinates,
// under the rules of cutbox_objective_term (cutbox/objective_plugin.h): the
// objective adds its terms in the order of i in single precision, and each
// term is convex on its variable's interval.  solve_exact then proves the
// best vertex with the bounded search; it checks both rules first, and a
// term that breaks them has it evaluate every vertex instead, with a warning
// that says why.  Called from every thread of solve_exact at once.
using ObjectiveTerm = std::function<float(int i, float x)>;
// The same many at a time: values[k] is term index[k] at x[k].  The bounded
// search asks for one term at a time, so each call has one of each.
using BatchObjectiveTerms =
    std::function<void(std::span<const int> index, std::span<const float> x, std::span<float> values)>;

struct Problem {
  std::vector<float> XMIN, XMAX;  // bounds of x(1)..x(M); M is their length, 1 to 20 (solve_exact: 1 to 40)
  std::vector<float> K;           // coefficients of the balance, M of them, none 0
  float A = 0;                    // right-hand side of the balance
  // The three tolerances, defaulting to those of the shipped example problem.
  float DELTA1 = 0.01f;       // relative resolution, above 0
  float DELTA_FUNC = 0.001f;  // objective tolerance of the support steps
  float DELTA2 = 0.05f;       // relative width of the degeneracy band
  // Empty (and batch_objective empty too): the objective linked into the
  // library, which is the test objective unless the library was built with
  // another one.
  ObjectiveFunction objective;
  // When set, solve_exact values the vertices through it, up to 4096 rows a
  // call, with the same answer, value and counts as the same objective point
  // by point.  The single points (the final evaluation after the repair, the
  // convexity check's samples, and every evaluation of solve()) go to
  // `objective` when it is set, else to batch_objective in calls of one row;
  // the two must then agree at every point.  A stop (Control::stop) waits
  // for the calls under way only: the vertices gathered for later calls are
  // left out of the answer and of the count.
  BatchObjective batch_objective;
  // The objective's terms, when it declares them (terms before batch_terms).
  // Both empty, with the linked objective: its own terms, when it declares them.
  ObjectiveTerm terms;
  BatchObjectiveTerms batch_terms;
};

// What the program's progress screen shows.
struct Progress {
  int level = 0;               // the current recursion level; 0 is the whole box
  float explored_percent = 0;  // share of the box explored so far, in percent
  float criterion = 0;         // best objective value so far (-1E38 before the first)
  float support_failures = 0;  // support steps that failed so far
  // solve_exact: the estimate of the seconds left, from the rate of the
  // candidates done so far; NaN while it is not known (for the first second
  // and the first per cent, and always in solve()), 0 once all are done.  It
  // is smoothed, yet only an estimate: the candidates are taken in an order
  // that mixes cheap and dear ones alike, but the machine's load can change.
  double seconds_left = std::numeric_limits<double>::quiet_NaN();
};

// The best point of the search so far, handed to Control::best_point.
struct BestPoint {
  std::span<const float> x;       // M values in the problem's own coordinates; valid during the call only
  float value = 0;                // the objective at x (the answer's may differ: the repair of the balance comes last)
  std::uint64_t evaluations = 0;  // the run's objective evaluations so far
};

struct Control {
  // Called on the solving thread whenever the progress screen's level bar or
  // explored share changes (solve_exact: as the share of vertices done grows,
  // with level 0 and criterion -1E38).
  std::function<void(const Progress&)> progress;
  // Set it (from any thread, or from the progress callback) to end the run at
  // its next safe point; the result is then the best point found until then.
  const std::atomic<bool>* stop = nullptr;
  // solve(): called on the solving thread, at the points where `progress`
  // is, with the best point so far: once it has one, then whenever a better
  // one is found and best_point_interval seconds have passed since the last
  // call, and at the end of the search for a better one not yet handed over.
  // solve_exact does not call it: the enumeration has its best vertex only
  // at its end.
  std::function<void(const BestPoint&)> best_point;
  double best_point_interval = 0.1;
  // solve(): the most objective evaluations, 0 for no limit.  Once the run's
  // count reaches it, the search ends at its next safe point as at `stop`,
  // with Result::evaluation_limit_reached; Result::evaluations is then the
  // limit and the final evaluation, and on several threads also what the
  // support steps evaluated meanwhile.  With a limit, `stop` is looked at
  // every 10 ms.  solve_exact refuses a limit (kInvalidProblem): the problem
  // fixes its work.
  std::uint64_t max_evaluations = 0;
  // solve(): the most threads for the support steps and the climbs of the
  // search (0: one per core).  They are used only on an objective that takes
  // 2 us or more per evaluation, which must then allow calls from several
  // threads at once, also at points the run on one thread never evaluates;
  // the result (and Result::evaluations) is the same on any number.  1 keeps
  // every call of the objective on the solving thread.
  unsigned threads = 1;
  // After the run, the convexity check: the midpoint inequality
  // f((a+b)/2) <= (f(a) + f(b))/2 on 256 sampled pairs of points of the box
  // and the balance (for M = 1 to 7, a third of the M 2^(M-1) candidate
  // vertices, at least 32; always the same ones), within four units in the
  // last place of the values.  The pairs run on the threads of the run
  // (solve: Control::threads; solve_exact: its threads), with the same
  // outcome on any number.  A broken inequality shows the objective not convex,
  // so that the best vertex need not be the maximum; pairs that all keep it
  // prove nothing.  The program runs it with --check-objective, --exact and
  // --verify.
  bool check_objective = false;
  // solve_exact: evaluate every vertex even when the objective has terms.
  bool plain_enumeration = false;
  // solve_exact: a checkpoint file, as the program's --checkpoint keeps it.
  // The enumeration writes the units it has done and the best vertex over
  // them there every 5 seconds and at the end (after a stop too), and a call
  // that finds the file resumes from it: however often it was stopped, the
  // call that ends has the answer, value and counts of one that never was.
  // Empty: none.  A checkpoint of another problem, of another
  // checkpoint_objective or of another version of the library is refused
  // with Status::kInvalidProblem and the reason in the message.
  std::string checkpoint;
  // The name the checkpoint gives the objective: the library cannot tell
  // one function from another, so a caller that keeps checkpoints of several
  // objectives names each (the built-in objective is named by the build).
  std::string checkpoint_objective;
};

enum class Status : std::uint8_t {
  kSolved,          // the run went to its end; XOPT is the answer
  kStopped,         // Control::stop, Control::max_evaluations, or the deepest recursion level
                    // (32767, with the message saying so), ended it early; XOPT is the best point so far
  kEmptySet,        // no point of the box meets the balance
  kInvalidProblem,  // rejected before the search, for the reason in the message
  kFatalStop,       // an arithmetic fault (overflow, division by zero) ended it
  kException,       // the objective or the progress callback threw; message is its what()
};

struct Result {
  Status status = Status::kFatalStop;
  // Why the run did not solve, as the program says it: "PERMITABLE SET IS
  // EMPTY", the reason a problem is rejected, or the fatal stop's line
  // ("Overflow in module FUNC     at address 0002:0006").  Empty otherwise.
  std::string message;

  // The best point in the problem's own coordinates, M values; empty when the
  // run found none (every status but kSolved and kStopped, and a kStopped of
  // solve_exact that ended before the first vertex).
  std::vector<float> XOPT;
  float FUNC_VALUE = 0;  // objective at XOPT, evaluated once more after the repair
  // Whether XOPT may be off beyond rounding (one single-precision ulp of the
  // largest of |A| and the scaled bounds; M of them for the balance): the
  // balance residual, in A's units, of the point the search credited before
  // the repair closed the balance, and the bound of XOPT it leaves by the
  // most.  Either one says: check with solve_exact.
  float balance_residual = 0;
  bool off_balance = false;  // |balance_residual| beyond rounding
  int bound_variable = 0;    // 1-based; 0 when XOPT meets every bound within rounding
  float violated_bound = 0;  // that bound, in the problem's own coordinates
  float bound_excess = 0;    // how far XOPT(bound_variable) lies beyond it

  // The search's statistics (0 for solve_exact).
  float RECURSIONS = 0;                   // recursive calls of the exploration
  float DEPTH = 0;                        // deepest recursion level reached
  float SUPPORT_FAILURES = 0;             // support steps that failed
  std::uint64_t evaluations = 0;          // objective evaluations, the final one included
  bool evaluation_limit_reached = false;  // Control::max_evaluations ended the search (status kStopped)
  // solve_exact with Control::checkpoint: the call began from the work the
  // file held, of so many candidates.
  bool resumed = false;
  std::uint64_t candidates_before = 0;

  bool empty_set = false;  // status is kEmptySet
  bool stopped = false;    // status is kStopped
  // The warnings written during the run, in order ("RIB FAILURE", "degeneration");
  // after a fatal stop of the objective's value, last, the call and the point
  // ("the objective returned nan at x = (5.5, 2, 0)").
  std::vector<std::string> warnings;

  // The convexity check (Control::check_objective), when the run found a
  // point (status kSolved or kStopped with XOPT).
  bool convexity_checked = false;
  bool convex = true;              // no sampled midpoint lay above its chord beyond the allowance
  std::uint64_t failed_pairs = 0;  // the pairs that broke it, of up to 256
  float worst_violation = 0;       // the largest f(mid) - (f(a) + f(b))/2, 0 when none is above
  // The best point the check evaluated, M values, and its objective value.
  std::vector<float> best_sample_x;
  float best_sample_value = 0;
  bool sample_better = false;           // the best sample beats FUNC_VALUE beyond the allowance
  std::uint64_t check_evaluations = 0;  // the check's own, not in `evaluations`

  // solve_exact with terms: the bounded search's proof.  No vertex's value
  // exceeds bound + margin; gap = bound - FUNC_VALUE of the best vertex, 0
  // when the search completed on at most 32 variables (the enumeration's
  // answer), within the margin past them.  A stopped search gives the bound
  // proven so far.
  bool bounded_search = false;
  bool proof_complete = false;
  std::uint64_t nodes = 0;
  float bound = 0, margin = 0, gap = 0;
};

// An objective plugin (cutbox/objective_plugin.h) as an objective, loaded as
// `cutbox --objective` loads it: from exactly `path` (a name without a slash
// from the working directory), its cutbox_objective_init called once with n,
// the number of variables of the problems it is for.  The library stays
// loaded while a copy of `objective` lives; cutbox_objective_fini is called
// when the last one goes.
struct PluginObjective {
  ObjectiveFunction objective;  // empty when the plugin cannot be used
  std::string name;             // what cutbox_objective_name gives; may be empty
  std::string error;            // why it cannot be used (the loader's reason); empty otherwise
};
PluginObjective load_objective_plugin(const std::string& path, int n);

// The program's search.
Result solve(const Problem& problem, const Control& control = {});

// Every vertex of the polytope, evaluated on `threads` threads (0: one per
// core; fewer where the system cannot start them).  For a convex objective
// its best vertex is the global maximum.  The answer does not depend on the
// number of threads.  Takes 1 to 40 variables.
Result solve_exact(const Problem& problem, unsigned threads = 0, const Control& control = {});

}  // namespace cutbox
