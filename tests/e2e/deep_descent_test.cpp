// A valid problem whose search descends thousands of levels, run through the
// real program on a stack of 1 MiB: six variables in -100..100 with DELTA1 =
// 1E-25, which the program warns about as it begins.  The descent does not
// live on the stack, so the run ends cleanly with the best point found so far,
// at LEVEL 32767 or at the time limit; and a lost DELTA1 on a search that ends
// leaves the report as it is.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tests/support/json_reader.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

const std::string kWarning = "DELTA1 IS LOST BESIDE THE BOUNDS: THE SEARCH MAY NOT END";

std::string deep_problem(const std::string& DELTA1) {
  return "SIX VARIABLES AND A RESOLUTION FINER THAN THE BOUNDS\r\n6\r\nNo.   XMINi   XMAXi\r\n"
         "1 -100 100\r\n2 -100 100\r\n3 -100 100\r\n4 -100 100\r\n5 -100 100\r\n6 -100 100\r\n"
         "No.   Ki\r\n1 1\r\n2 -1\r\n3 1\r\n4 1\r\n5 1\r\n6 1\r\n"
         "BALANCE A\r\n0\r\nRESOLUTION DELTA1\r\n" +
         DELTA1 + "\r\nFUNCTION TOLERANCE DELTA_FUNC\r\n.001\r\nBAND DELTA2\r\n.05\r\n";
}

std::string echo(const std::string& tolerances) {
  std::string bounds, coefficients;
  for (int i = 1; i <= 6; ++i) bounds += " " + std::to_string(i) + "            -100           100 \r\n";
  for (const char* k : {" 1             1 ", " 2            -1 ", " 3             1 ", " 4             1 ",
                        " 5             1 ", " 6             1 "})
    coefficients += std::string(k) + "\r\n";
  return "M =            6 \r\n\r\nNo.i            XMINi         XMAXi\r\n" + bounds + "\r\nNo.i            Ki\r\n" +
         coefficients + "\r\nA =            0            \r\n\r\n" + tolerances + "DELTA2 = .05 \r\n";
}
const std::string kTinyEcho = echo("DELTA1 = 1E-25              DELTA_FUNC = .001 \r\n");

// The maximum, every coordinate on a bound: f = 1500 + 10000 (1 + sqrt 2 +
// sqrt 3 + 2 + sqrt 5 + sqrt 6) / 6.
const std::string kBestPoint =
    "VECTOR-ARGUMENT:\r\nNo.i        Xi opt\r\n 1             100 \r\n 2             100 \r\n 3             100 \r\n"
    " 4             100 \r\n 5            -100 \r\n 6            -100 \r\n\r\nFUNC.VALUE =   19553.04 \r\n";

// The soft stack limit of the runs started in its scope.  The old recursion
// held one call per about 1 KiB of stack: at 1 MiB it died at level 944.
class StackLimit {
 public:
  explicit StackLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_STACK, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_STACK, &lower);
  }
  ~StackLimit() { ::setrlimit(RLIMIT_STACK, &saved_); }
  StackLimit(const StackLimit&) = delete;
  StackLimit& operator=(const StackLimit&) = delete;

 private:
  rlimit saved_{};
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DeepDescentRun, EndsCleanlyFarBelowWhatTheStackWouldHoldWithTheWarningFirst) {
  ProgramLayout layout;
  layout.write_problem(deep_problem("1E-25"));
  const std::string json_path = layout.root() + "/result.json";
  ProgramRun run;
  {
    const StackLimit stack(1 << 20);
    // Time enough for a sanitizer build on a loaded machine to pass 2000
    // levels; an optimised build meets the deepest level long before it.
    run = layout.run(false, std::chrono::seconds(60), {"--json", json_path, "--time-limit", "10"});
  }
  ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("DELTA2 = .05 \n" + kWarning + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(count_of(run.out, kWarning), 1u);

  const JsonValue json = JsonReader::parse(read_file(json_path));
  ASSERT_EQ(json["outcome"].text, "interrupted");
  const std::string depth = json["statistics"]["depth"].text;
  const std::string result = layout.result();
  EXPECT_EQ(result.substr(0, kTinyEcho.size()), kTinyEcho);
  EXPECT_NE(result.find(kBestPoint), std::string::npos) << result;
  EXPECT_NE(result.find("DEPTH OF RECURSION =  " + depth + " \r\n"), std::string::npos) << result;
  EXPECT_EQ(result.find(kWarning), std::string::npos) << "a warning of the screen only";
  // An optimised build reaches LEVEL 32767 in about a second; a sanitizer
  // build is slower and may meet the time limit first, thousands of levels down.
  if (json["interruption"].text == "deepest level") {
    EXPECT_EQ(depth, "32767");
    EXPECT_NE(result.find("DEEPEST LEVEL REACHED: THE RESULT MAY NOT BE OPTIMAL\r\n"), std::string::npos);
  } else {
    EXPECT_EQ(json["interruption"].text, "time limit");
    EXPECT_GE(std::stoi(depth), 2000) << "twice as deep as the old recursion got on this stack";
    EXPECT_NE(result.find("TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL\r\n"), std::string::npos);
  }
}

TEST(DeepDescentRun, LostResolutionOnASearchThatEndsLeavesTheReportAsItIs) {
  // DELTA1 = 1E-10 is lost beside 100 too, but this search ends at level 10.
  ProgramLayout layout;
  layout.write_problem(deep_problem("1E-10"));
  const ProgramRun run = layout.run();
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(count_of(run.out, kWarning), 1u) << run.out;
  const std::string result = layout.result();
  const std::string report = echo("DELTA1 = 1E-10              DELTA_FUNC = .001 \r\n") +
                             "\r\nTHE RESULT OF OPTIMIZATION:\r\n\r\n" + kBestPoint +
                             "\r\nSUM OF RECURSIONS =  780    DEPTH OF RECURSION =  10 \r\n"
                             "SUM OF SUPPORT CONSTR. FAILURES =  0 \r\n\r\nPROGRAM STARTED AT ";
  EXPECT_EQ(result.substr(0, report.size()), report);
}

}  // namespace
}  // namespace cutbox::testing
