// The library's answer on a weighted squared distance, for the Python
// package's tests to compare with the same objective written in Python.
//
// Reads from standard input: the mode (search or exact), the threads, M,
// then XMIN, XMAX, K (M each), A, the centre C and the weights W (M each),
// DELTA1, DELTA_FUNC and DELTA2, every number a hexadecimal float.  Writes
// the status, the evaluations, the statistics, FUNC_VALUE and XOPT, the
// floats in hexadecimal.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "cutbox/solver.h"

namespace {

float next_float() {
  std::string token;
  std::cin >> token;
  return std::strtof(token.c_str(), nullptr);
}

std::vector<float> next_floats(std::size_t n) {
  std::vector<float> v(n);
  for (float& f : v) f = next_float();
  return v;
}

}  // namespace

int main() {
  std::string mode;
  unsigned threads = 0;
  std::size_t m = 0;
  std::cin >> mode >> threads >> m;
  cutbox::Problem p;
  p.XMIN = next_floats(m);
  p.XMAX = next_floats(m);
  p.K = next_floats(m);
  p.A = next_float();
  const std::vector<float> c = next_floats(m);
  const std::vector<float> w = next_floats(m);
  p.DELTA1 = next_float();
  p.DELTA_FUNC = next_float();
  p.DELTA2 = next_float();
  if (!std::cin) return 2;
  // sum of ((x(i) - c(i))^2) w(i), in single, in index order.
  p.objective = [&c, &w](std::span<const float> x) {
    float sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const float d = x[i] - c[i];
      sum = sum + d * d * w[i];
    }
    return sum;
  };
  const cutbox::Result r = mode == "exact" ? cutbox::solve_exact(p, threads) : cutbox::solve(p);
  std::printf("%d %llu %a %a %a %a", static_cast<int>(r.status), static_cast<unsigned long long>(r.evaluations),
              r.RECURSIONS, r.DEPTH, r.SUPPORT_FAILURES, r.FUNC_VALUE);
  for (const float x : r.XOPT) std::printf(" %a", x);
  std::printf("\n");
  return 0;
}
