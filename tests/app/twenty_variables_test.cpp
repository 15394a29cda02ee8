// A problem of the largest size, twenty variables, solved by the built program
// from its problem file to its result file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/problem_text.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

TEST(TwentyVariables, UnitCubeWithHalfItsCoordinatesOnIsSolvedEndToEnd) {
  // x in [0,1]^20 with x1 + ... + x20 = 10.  Every vertex has ten coordinates
  // at 1 and ten at 0, and coordinate i at 1 adds (21 - i) + sqrt(i)/20 to the
  // objective, which falls with i: the first ten win, with
  // f = (20 + ... + 11) + (sqrt(1) + ... + sqrt(10))/20 = 155 + 22.46828/20 = 156.1234.
  Problem p;
  p.XMIN = std::vector<float>(20, 0);
  p.XMAX = std::vector<float>(20, 1);
  p.K = std::vector<float>(20, 1);
  p.A = 10;
  ProgramLayout layout;
  layout.write_problem(problem_text(p));

  const auto start = std::chrono::steady_clock::now();
  const std::string command = "cd " + layout.run_dir() + " && " + CUTBOX_PROGRAM + " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("twenty variables: %.2f s\n", seconds);

  const std::vector<std::string> lines = lines_of(layout.result());
  // The echo (50 lines), the result block (5 + 20 + 8).
  ASSERT_EQ(lines.size(), 83u);
  EXPECT_EQ(lines[0], "M =            20 ");
  // The result block: the point, one line per variable, then its value.
  const std::size_t point = 55;
  ASSERT_EQ(lines[point - 1], "No.i        Xi opt");
  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE(i);
    std::string line = " " + std::to_string(i) + " ";
    line += std::string(14 - line.size(), ' ');
    line += i <= 10 ? " 1 " : " 0 ";
    EXPECT_EQ(lines[point + static_cast<std::size_t>(i) - 1], line);
  }
  EXPECT_EQ(lines[point + 21], "FUNC.VALUE =   156.1234 ");
  EXPECT_EQ(lines[point + 23].rfind("SUM OF RECURSIONS = ", 0), 0u);
}

}  // namespace
}  // namespace cutbox::testing
