// Broken and hostile problem files, run through the real program: each run
// ends with exit status 0, a message that says what is wrong (or the report),
// and a result file that holds every line written before the stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

using namespace std::string_literals;

// The stop texts, "<message> in module CUTBOX   at address 0001:<code>".
const std::string kPastEnd = "\nInput past end of file in module CUTBOX   at address 0001:003E\n";
const std::string kOverflow = "\nOverflow in module CUTBOX   at address 0001:0006\n";
// The planned stop after a message at the cursor: its line end, then the stop.
std::string planned_stop_after(const std::string& message) {
  return message + "\n\n\nSTOP in module CUTBOX   at address 0001:0000\n";
}

// The worked example item by item, each with what follows it up to the next item.
struct Piece {
  std::string item;
  std::string separator;
};
const std::vector<Piece> kWorkedExample = {
    {"TEST PROBLEM WITH THREE VARIABLES", "\r\n"},
    {"3", "\r\n"},
    {"No.   XMINi   XMAXi", "\r\n"},
    {"1", "     "},
    {"0", "       "},
    {"10", "\r\n"},
    {"2", "     "},
    {"0", "       "},
    {"10", "\r\n"},
    {"3", "    "},
    {"-5", "       "},
    {"5", "\r\n"},
    {"No.   Ki", "\r\n"},
    {"1", "     "},
    {"1", "\r\n"},
    {"2", "     "},
    {"2", "\r\n"},
    {"3", "    "},
    {"-1", "\r\n"},
    {"BALANCE A", "\r\n"},
    {"10", "\r\n"},
    {"RESOLUTION DELTA1", "\r\n"},
    {".01", "\r\n"},
    {"FUNCTION TOLERANCE DELTA_FUNC", "\r\n"},
    {".001", "\r\n"},
    {"BAND DELTA2", "\r\n"},
    {".05", "\r\n"},
};

// The worked example with item `index` (0-based, in reading order) replaced.
std::string example_with(std::size_t index, const std::string& item) {
  std::string bytes;
  for (std::size_t k = 0; k < kWorkedExample.size(); ++k)
    bytes += (k == index ? item : kWorkedExample[k].item) + kWorkedExample[k].separator;
  return bytes;
}
std::string worked_example() { return example_with(kWorkedExample.size(), ""); }

// The bytes with the first `from` replaced by `to`.
std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
  return bytes.replace(bytes.find(from), from.size(), to);
}

// The echo of the worked example in the result file, in the pieces that the
// reading order writes: after item 3, after each record, after the second
// heading, after A, and after the last item.
const std::vector<std::string> kEcho = {
    "M =            3 \r\n\r\nNo.i            XMINi         XMAXi\r\n",
    " 1             0             10 \r\n",
    " 2             0             10 \r\n",
    " 3            -5             5 \r\n",
    "\r\nNo.i            Ki\r\n",
    " 1             1 \r\n",
    " 2             2 \r\n",
    " 3            -1 \r\n",
    "\r\nA =            10           ",
    "\r\n\r\nDELTA1 = .01  DELTA_FUNC = .001 \r\nDELTA2 = .05 \r\n",
};
std::string echo_pieces(std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) text += kEcho[k];
  return text;
}
const std::string kFullEcho = echo_pieces(kEcho.size());

// The result file without its two time lines, which change from run to run.
std::string without_times(const std::string& result) {
  return result.substr(0, result.find("\r\nPROGRAM STARTED AT "));
}

ProgramRun run_on(ProgramLayout& layout, const std::string& problem) {
  layout.write_problem(problem);
  return layout.run();
}

void expect_clean_end(const ProgramRun& run) {
  EXPECT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.status, 0);
}

// The result file of the worked example itself, for the inputs that must
// read exactly as it does.
const std::string& worked_example_result() {
  static const std::string result = [] {
    ProgramLayout layout;
    const ProgramRun run = run_on(layout, worked_example());
    return without_times(layout.result());
  }();
  return result;
}

TEST(WorkedExampleRun, EndsWithTheBestVertexAndTheBells) {
  ProgramLayout layout;
  const ProgramRun run = run_on(layout, worked_example());
  expect_clean_end(run);
  EXPECT_TRUE(ends_as_finished_transcript(run.out));
  const std::string result = layout.result();
  EXPECT_EQ(result.substr(0, kFullEcho.size()), kFullEcho);
  EXPECT_NE(result.find("\r\nVECTOR-ARGUMENT:\r\nNo.i        Xi opt\r\n 1             10 \r\n 2             2.5 \r\n"
                        " 3             5 \r\n\r\nFUNC.VALUE =   90.71336 \r\n"),
            std::string::npos);
  EXPECT_NE(result.find("\r\nPROGRAM STARTED AT "), std::string::npos);
  EXPECT_NE(result.find("\r\n    ...FINISHED AT "), std::string::npos);
  EXPECT_TRUE(ends_with(result, ".\r\n"));
}

TEST(CutProblemFile, StopsAtTheMissingItemKeepingTheEchoSoFar) {
  struct Case {
    std::size_t items;        // items kept, the last one without what follows it
    std::size_t echo_pieces;  // pieces of the echo in the result file
  };
  const Case cases[] = {
      {0, 0},  {1, 0},  {2, 0},  {3, 1},  {4, 1},  {5, 1},  {6, 2},  {7, 2},  {8, 2},
      {9, 3},  {10, 3}, {11, 3}, {12, 4}, {13, 5}, {14, 5}, {15, 6}, {16, 6}, {17, 7},
      {18, 7}, {19, 8}, {20, 8}, {21, 9}, {22, 9}, {23, 9}, {24, 9}, {25, 9}, {26, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    std::string bytes;
    for (std::size_t k = 0; k < c.items; ++k)
      bytes += kWorkedExample[k].item + (k + 1 < c.items ? kWorkedExample[k].separator : "");
    ProgramLayout layout;
    const ProgramRun run = run_on(layout, bytes);
    expect_clean_end(run);
    EXPECT_TRUE(ends_with(run.out, kPastEnd)) << run.out;
    EXPECT_EQ(layout.result(), echo_pieces(c.echo_pieces));
  }
}

TEST(CutProblemFile, LastItemWithoutItsLineEndIsReadCompletely) {
  std::string bytes = worked_example();
  bytes.resize(bytes.size() - 2);
  ProgramLayout layout;
  const ProgramRun run = run_on(layout, bytes);
  expect_clean_end(run);
  EXPECT_TRUE(ends_as_finished_transcript(run.out));
  EXPECT_EQ(without_times(layout.result()), worked_example_result());
}

// Bytes that carry no line end, comma, quote or control-Z: the title takes them all.
std::string binary_junk(std::size_t size) {
  std::string junk;
  std::uint32_t state = 12345;
  while (junk.size() < size) {
    state = state * 1103515245u + 12345u;
    const auto b = static_cast<unsigned char>(state >> 24);
    if (b == '\r' || b == ',' || b == '"' || b == 26 || (b >= 32 && b < 128)) continue;
    junk += static_cast<char>(b);
  }
  return junk;
}

TEST(HostileProblemFile, ReadsAsTheWorkedExampleWhereTheRulesSaySo) {
  std::string with_nuls;
  for (const char c : worked_example()) with_nuls += "\0"s + c;
  with_nuls += "\0\0\0"s;
  std::string lone_cr = worked_example();
  for (std::size_t at; (at = lone_cr.find("\r\n")) != std::string::npos;) lone_cr.erase(at + 1, 1);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a title of a megabyte", example_with(0, std::string(1 << 20, 'X'))},
      {"a heading of a megabyte", example_with(2, std::string(1 << 20, '-'))},
      {"NUL bytes around every character", with_nuls},
      {"binary junk as the title", example_with(0, binary_junk(4096))},
      {"a count of a thousand digits that rounds to 3", example_with(1, "2." + std::string(998, '9'))},
      {"a bound of a thousand digits below the single range", example_with(4, "." + std::string(998, '0') + "1")},
      {"a heading with commas inside double quotes", example_with(2, "\"No., XMINi, XMAXi\"")},
      {"lone carriage returns as line ends", lone_cr},
      {"anything after a control-Z", worked_example() + "\x1a" + binary_junk(100) + "\r\n,,,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramLayout layout;
    const ProgramRun run = run_on(layout, c.bytes);
    expect_clean_end(run);
    EXPECT_TRUE(ends_as_finished_transcript(run.out));
    EXPECT_EQ(without_times(layout.result()), worked_example_result());
  }
}

TEST(HostileProblemFile, EndsWithTheMessageOfTheFault) {
  std::string unix_file = worked_example();
  for (std::size_t at; (at = unix_file.find('\r')) != std::string::npos;) unix_file.erase(at, 1);
  struct Case {
    const char* what;
    std::string bytes;
    std::string out_tail;
    std::string result;
  };
  const Case cases[] = {
      {"an empty file", "", kPastEnd, ""},
      {"NUL bytes only", std::string(4096, '\0'), kPastEnd, ""},
      {"binary junk without a line end", binary_junk(4096), kPastEnd, ""},
      {"a control-Z after the count", "TITLE\r\n3\r\n\x1aNo.\r\n1 0 10\r\n", kPastEnd, ""},
      // A lone line feed is no line end: the title runs on to the end of the file.
      {"a Unix file with lone line feeds", unix_file, kPastEnd, ""},
      {"a bound of a thousand digits", example_with(5, "1" + std::string(999, '0')), kOverflow, kEcho[0]},
      {"1E39 as a bound", example_with(8, "1E39"), kOverflow, kEcho[0] + kEcho[1]},
      {"1E39 as the count", example_with(1, "1E39"), kOverflow, ""},
      {"-1E39 as DELTA2", example_with(26, "-1E39"), kOverflow, echo_pieces(9)},
      {"a word in place of the count", example_with(1, "three"),
       planned_stop_after("NUMBER OF VARIABLES M = 0 IS NOT 1 TO 20"), ""},
      // "ten" reads 0, so variable 1 is fixed at 0.
      {"a word in place of an upper bound", example_with(5, "ten"),
       planned_stop_after("XMIN(1) = XMAX(1): FOLD FIXED VARIABLE 1 INTO A"),
       kEcho[0] + " 1             0             0 \r\n" +
           echo_pieces(kEcho.size()).substr(kEcho[0].size() + kEcho[1].size())},
      // "1<TAB>0<TAB>10" is one number, 1010; every later number moves up by two.
      {"tabs between the numbers of a record", replaced(worked_example(), "1     0       10", "1\t0\t10"),
       planned_stop_after("XMIN(1) IS ABOVE XMAX(1)"),
       kEcho[0] + " 1010          2             0 \r\n"
                  " 10            3            -5 \r\n"
                  " 5             0             0 \r\n"
                  "\r\nNo.i            Ki\r\n"
                  " 2             2 \r\n"
                  " 3            -1 \r\n"
                  " 0             0 \r\n"
                  "\r\nA =            0            "
                  "\r\n\r\nDELTA1 = .01  DELTA_FUNC = .001 \r\nDELTA2 = .05 \r\n"},
      // Two unquoted commas make the heading three items.
      {"a heading with unquoted commas", example_with(2, "No., XMINi, XMAXi"),
       planned_stop_after("COEFFICIENT K(1) IS 0"),
       kEcho[0] + " 0             0             1 \r\n"
                  " 0             10            2 \r\n"
                  " 0             10            3 \r\n"
                  "\r\nNo.i            Ki\r\n"
                  " 0             0 \r\n"
                  " 1             1 \r\n"
                  " 2             2 \r\n"
                  "\r\nA =            0            "
                  "\r\n\r\nDELTA1 = 10   DELTA_FUNC = .01 \r\nDELTA2 = .001 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramLayout layout;
    const ProgramRun run = run_on(layout, c.bytes);
    expect_clean_end(run);
    EXPECT_TRUE(ends_with(run.out, c.out_tail)) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    EXPECT_EQ(layout.result(), c.result);
  }
}

// The peak resident memory of a running process in kB (VmHWM), -1 when unknown.
long peak_memory_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A title of 512 MB from a pipe: the program reads it in flat memory while it
// arrives (an endless one could not make it grow), then reads and reports the
// problem as ever.
TEST(HostileProblemFile, HalfAGigabyteTitleFromAPipeIsReadInFlatMemory) {
  ProgramLayout layout;
  ASSERT_EQ(::mkfifo(layout.problem_path().c_str(), 0600), 0);
  // Open for reading too, so that the program's open finds a writer.
  FileDescriptor pipe(::open(layout.problem_path().c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(pipe.is_open());
  long peak_kb = -1;
  bool written = true;
  const Finished run = run_cutbox(layout, {}, [&](pid_t pid, const std::string&) {
    const std::string megabyte(1 << 20, 'T');
    for (int i = 0; i < 512 && written; ++i) written = write_all(pipe.get(), megabyte).whole();
    // All of the title but what the pipe still holds has been read.
    peak_kb = peak_memory_kb(pid);
    written = written && write_all(pipe.get(), example_with(0, "")).whole();
    pipe.reset();
  });
  EXPECT_TRUE(written);
  EXPECT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 64 * 1024);
  EXPECT_TRUE(run.exited_with(0)) << run.status;
  EXPECT_TRUE(ends_as_finished_transcript(run.out));
  EXPECT_EQ(without_times(layout.result()), worked_example_result());
}

}  // namespace
}  // namespace cutbox::testing
