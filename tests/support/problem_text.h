// Problem files written by the tests: from their records as text, from the
// numbers of a problem, and the worked example with another balance.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace cutbox::testing {

// The records of a problem file as they are written: the bounds lines
// ("J XMIN XMAX"), the coefficient lines ("J K") and the values, each line
// ended by CR LF.
struct ProblemRecords {
  std::string heading = "TEST PROBLEM";
  std::string count;
  std::vector<std::string> bounds, coefficients;
  std::string A, DELTA1 = ".01", DELTA_FUNC = ".001", DELTA2 = ".05";
};

inline std::string problem_file(const ProblemRecords& r) {
  const std::string end = "\r\n";
  std::string s = r.heading + end + r.count + end + "No.   XMINi   XMAXi" + end;
  for (const std::string& b : r.bounds) s += b + end;
  s += "No.   Ki" + end;
  for (const std::string& k : r.coefficients) s += k + end;
  s += "BALANCE A" + end + r.A + end;
  s += "RESOLUTION DELTA1" + end + r.DELTA1 + end;
  s += "FUNCTION TOLERANCE DELTA_FUNC" + end + r.DELTA_FUNC + end;
  s += "BAND DELTA2" + end + r.DELTA2 + end;
  return s;
}

// A problem in the problem's own coordinates (before scaling by K).
struct Problem {
  std::vector<float> XMIN, XMAX, K;
  float A = 0;
  float DELTA1 = 0.01f, DELTA_FUNC = 0.001f, DELTA2 = 0.05f;
};

// Nine significant digits read back as the same single.
inline std::string number_text(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// The problem file of a problem, every number in nine digits.
inline std::string problem_text(const Problem& p) {
  ProblemRecords r;
  r.heading = "GENERATED TEST PROBLEM";
  r.count = std::to_string(p.XMIN.size());
  for (std::size_t i = 0; i < p.XMIN.size(); ++i)
    r.bounds.push_back(std::to_string(i + 1) + "  " + number_text(p.XMIN[i]) + "  " + number_text(p.XMAX[i]));
  for (std::size_t i = 0; i < p.K.size(); ++i)
    r.coefficients.push_back(std::to_string(i + 1) + "  " + number_text(p.K[i]));
  r.A = number_text(p.A);
  r.DELTA1 = number_text(p.DELTA1);
  r.DELTA_FUNC = number_text(p.DELTA_FUNC);
  r.DELTA2 = number_text(p.DELTA2);
  return problem_file(r);
}

// n variables with a resolution of a millionth: 9 take seconds, 20 minutes.
inline std::string slow_problem(int n = 20) {
  Problem p;
  for (int i = 0; i < n; ++i) {
    p.XMIN.push_back(0);
    p.XMAX.push_back(static_cast<float>(10 + i));
    p.K.push_back(1);
  }
  p.A = 7.5f * static_cast<float>(n);
  p.DELTA1 = 1e-6f;
  return problem_text(p);
}

// The worked example's problem (worked_example_problem()) with another
// right-hand side A of the balance, written as given.
inline std::string worked_example_with_balance(const std::string& A) {
  std::string text = worked_example_problem();
  const std::string from = "BALANCE A\r\n10\r\n";
  text.replace(text.find(from), from.size(), "BALANCE A\r\n" + A + "\r\n");
  return text;
}

}  // namespace cutbox::testing
