// What the tests of whole runs share: a problem written as a problem file, and
// a slow one; the scratch layout of a run (ProgramLayout) is in
// tests/support/program_run.h.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace cutbox::testing {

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

// The problem file: headings, the two tables and the tolerances, CR LF.
inline std::string problem_text(const Problem& p) {
  const std::string end = "\r\n";
  std::string s = "GENERATED TEST PROBLEM" + end + std::to_string(p.XMIN.size()) + end + "No.   XMINi   XMAXi" + end;
  for (std::size_t i = 0; i < p.XMIN.size(); ++i)
    s += std::to_string(i + 1) + "  " + number_text(p.XMIN[i]) + "  " + number_text(p.XMAX[i]) + end;
  s += "No.   Ki" + end;
  for (std::size_t i = 0; i < p.K.size(); ++i) s += std::to_string(i + 1) + "  " + number_text(p.K[i]) + end;
  s += "BALANCE A" + end + number_text(p.A) + end;
  s += "RESOLUTION DELTA1" + end + number_text(p.DELTA1) + end;
  s += "FUNCTION TOLERANCE DELTA_FUNC" + end + number_text(p.DELTA_FUNC) + end;
  s += "BAND DELTA2" + end + number_text(p.DELTA2) + end;
  return s;
}

// Twenty variables and a resolution of a millionth: a search of minutes.
inline std::string slow_problem() {
  Problem p;
  for (int i = 0; i < 20; ++i) {
    p.XMIN.push_back(0);
    p.XMAX.push_back(static_cast<float>(10 + i));
    p.K.push_back(1);
  }
  p.A = 150;
  p.DELTA1 = 1e-6f;
  return problem_text(p);
}

}  // namespace cutbox::testing
