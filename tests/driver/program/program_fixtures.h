// What the tests of whole runs share: a problem written as a problem file, and
// the scratch layout the built program needs (DATA/ beside run/, the working
// directory, for the fixed paths ../DATA/SYSIN.QPL and ../DATA/RESULT.QPL).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// A scratch tree with DATA/ and run/ in it.
class ProgramLayout {
 public:
  ProgramLayout() : data_(dir_.path() + "/DATA"), run_(dir_.path() + "/run") {
    std::filesystem::create_directory(data_);
    std::filesystem::create_directory(run_);
  }
  const std::string& root() const { return dir_.path(); }
  const std::string& run_dir() const { return run_; }
  std::string problem_path() const { return data_ + "/SYSIN.QPL"; }
  std::string result_path() const { return data_ + "/RESULT.QPL"; }
  void write_problem(const std::string& bytes) const { write_file(problem_path(), bytes); }
  std::string result() const { return read_file(result_path()); }

 private:
  ScratchDir dir_;
  std::string data_, run_;
};

}  // namespace cutbox::testing
