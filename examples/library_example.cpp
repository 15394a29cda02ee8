// library_example: the solver called from code with an objective of its own.
//
// Four quantities x(1)..x(4), each between its bounds, whose weighted sum
// x(1) + 2 x(2) + x(3) + 3 x(4) must be 24; the objective is the squared
// distance from the point c = (2, 3, 1, 2), which is convex, so its maximum
// lies at a vertex of the polytope and solve_exact confirms the search.
//
// Build against an installed library:
//   g++ -std=c++20 library_example.cpp -lcutbox -pthread -o library_example
#include <cstdio>
#include <span>

#include <cutbox/solver.h>

namespace {

float squared_distance(std::span<const float> x) {
  static constexpr float kCentre[] = {2, 3, 1, 2};
  float sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += (x[i] - kCentre[i]) * (x[i] - kCentre[i]);
  return sum;
}

const char* status_name(cutbox::Status status) {
  switch (status) {
    case cutbox::Status::kSolved: return "solved";
    case cutbox::Status::kStopped: return "stopped";
    case cutbox::Status::kEmptySet: return "empty feasible set";
    case cutbox::Status::kInvalidProblem: return "invalid problem";
    case cutbox::Status::kFatalStop: return "fatal stop";
    case cutbox::Status::kException: return "exception";
  }
  return "?";
}

void show(const char* title, const cutbox::Result& result) {
  std::printf("%s: %s", title, status_name(result.status));
  if (!result.message.empty()) std::printf(" (%s)", result.message.c_str());
  std::printf("\n");
  if (result.XOPT.empty()) return;
  for (std::size_t i = 0; i < result.XOPT.size(); ++i) std::printf("  x(%zu) = %.9g\n", i + 1, result.XOPT[i]);
  std::printf("  value %.9g after %llu evaluations, %g recursions, depth %g\n", result.FUNC_VALUE,
              static_cast<unsigned long long>(result.evaluations), result.RECURSIONS, result.DEPTH);
}

}  // namespace

int main() {
  cutbox::Problem problem;
  problem.XMIN = {0, 0, 0, 0};
  problem.XMAX = {10, 6, 8, 5};
  problem.K = {1, 2, 1, 3};
  problem.A = 24;
  problem.objective = squared_distance;

  int deepest = 0;
  cutbox::Control control;
  control.progress = [&deepest](const cutbox::Progress& p) {
    if (p.level > deepest) deepest = p.level;
  };

  const cutbox::Result search = cutbox::solve(problem, control);
  show("search", search);
  std::printf("  deepest level seen by the progress callback: %d\n", deepest);

  const cutbox::Result exact = cutbox::solve_exact(problem, 2);
  show("every vertex", exact);

  const bool agree = search.status == cutbox::Status::kSolved && exact.status == cutbox::Status::kSolved &&
                     search.FUNC_VALUE == exact.FUNC_VALUE;
  std::printf("%s\n", agree ? "the search found the best vertex" : "the search and the vertices disagree");
  return agree ? 0 : 1;
}
