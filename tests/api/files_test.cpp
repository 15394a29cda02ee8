// The program's files through the library: a problem file read as the program
// reads it, its faults, and the program's whole run on two paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/file_descriptor.h"
#include "cutbox/files.h"
#include "tests/support/in_process_run.h"
#include "tests/support/program_child.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
using testing::worked_example_problem;

// Reads the worked example from disk and compares each field with exact float equality, which
// holds as long as decimal text such as .01 becomes the same single as the literal 0.01f.
TEST(ReadProblemFile, GivesTheProblemAsTheProgramReadsIt) {
  ScratchDir dir;
  const std::string path = dir.path() + "/SYSIN.QPL";
  write_file(path, worked_example_problem());
  const Problem p = read_problem_file(path);
  EXPECT_EQ(p.XMIN, (std::vector<float>{0, 0, -5}));
  EXPECT_EQ(p.XMAX, (std::vector<float>{10, 10, 5}));
  EXPECT_EQ(p.K, (std::vector<float>{1, 2, -1}));
  EXPECT_EQ(p.A, 10.0f);
  EXPECT_EQ(p.DELTA1, 0.01f);
  EXPECT_EQ(p.DELTA_FUNC, 0.001f);
  EXPECT_EQ(p.DELTA2, 0.05f);
  // A problem file carries numbers only, so the objective stays unset after reading.
  EXPECT_FALSE(p.objective);
}

TEST(ReadProblemFile, FaultsCarryTheProgramsTextAndTheirKind) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file at all
    std::string message;
    bool file_fault;
  };
  const std::string example = worked_example_problem();
  const Case cases[] = {
      {"missing", "", "File not found", true},
      {"truncated", example.substr(0, example.find("BALANCE")), "Input past end of file", false},
      {"count", "T\r\n0\r\n", "NUMBER OF VARIABLES M = 0 IS NOT 1 TO 32766 FOR THE EXACT MODE WITH TERMS", false},
      {"line number", "T\r\n1\r\nH\r\n1E9 0 1\r\n", "Overflow", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name;
    if (!c.bytes.empty()) write_file(path, c.bytes);
    try {
      read_problem_file(path);
      ADD_FAILURE() << "read without a fault";
    } catch (const ProblemFileError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.file_fault(), c.file_fault);
    }
  }
}

// What the reading met that the file most likely did not mean comes back as
// the notes, and in the error when the reading fails: a lone LF file's hint
// names the library's option, which reads it as its CR LF twin.
TEST(ReadProblemFile, NotesTheReadingAndReadsLoneLineFeedsOnRequest) {
  ScratchDir dir;
  std::string lone_lf = worked_example_problem();
  std::erase(lone_lf, '\r');
  const std::string lf_path = dir.path() + "/lf.qpl";
  write_file(lf_path, lone_lf);
  const std::string hint = "the problem file '" + lf_path +
                           "' has line feeds but no carriage return: its lines must end with CR LF (read it as it is "
                           "with the option lf_lines, or convert it with unix2dos '" +
                           lf_path + "' or sed -i 's/$/\\r/' '" + lf_path + "')";
  try {
    read_problem_file(lf_path);
    ADD_FAILURE() << "read without a fault";
  } catch (const ProblemFileError& e) {
    EXPECT_EQ(e.reason(), "Input past end of file");
    EXPECT_EQ(e.notes(), std::vector<std::string>{hint});
    EXPECT_EQ(std::string(e.what()), "Input past end of file; " + hint);
    EXPECT_FALSE(e.file_fault());
  }

  std::vector<std::string> notes{"stale"};
  const Problem p = read_problem_file(lf_path, {.lf_lines = true}, &notes);
  EXPECT_TRUE(notes.empty());
  const std::string crlf_path = dir.path() + "/crlf.qpl";
  write_file(crlf_path, worked_example_problem());
  const Problem twin = read_problem_file(crlf_path);
  EXPECT_EQ(p.XMIN, twin.XMIN);
  EXPECT_EQ(p.XMAX, twin.XMAX);
  EXPECT_EQ(p.K, twin.K);
  EXPECT_EQ(p.A, twin.A);
  EXPECT_EQ(p.DELTA2, twin.DELTA2);

  // The count's words shift every later item, and the reading goes on.
  std::string odd = worked_example_problem();
  odd.replace(odd.find("3\r\nNo."), 5, "3 variables\r\nNo.");
  odd.replace(odd.find("2     2\r\n"), 9, "2     2\t0\r\n");
  const std::string odd_path = dir.path() + "/odd.qpl";
  write_file(odd_path, odd);
  read_problem_file(odd_path, {}, &notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("has a tab inside a number on line 9"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("has more than the count on line 2"), std::string::npos) << notes[1];
}

// The program's own run on the same file, its clock fixed.
std::string program_result(const std::string& problem, const std::string& result) {
  testing::InProcessRun run;
  run.env.problem_path = problem;
  run.env.result_path = result;
  run.env.ports.bells = false;
  run.run_program();
  return read_file(result);
}

// The result file without its two lines of clock readings.
std::string without_times(const std::string& text) {
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    // The newline stays with its line, so "A\nSTARTED AT 1\nB" gives "A\nB", and a last line
    // without a newline is kept too.
    const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
    if (line.find("STARTED AT") == std::string::npos && line.find("FINISHED AT") == std::string::npos) out += line;
    // Needed before the step below: npos + 1 wraps to 0 and the scan would start again from the
    // top without end.
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return out;
}

TEST(SolveFile, WritesTheProgramsResultFileAndGivesItsAnswer) {
  ScratchDir dir;
  const std::string problem = dir.path() + "/SYSIN.QPL";
  write_file(problem, worked_example_problem());
  const std::string expected = program_result(problem, dir.path() + "/program.QPL");

  const FileRun run = solve_file(problem, dir.path() + "/RESULT.QPL");
  EXPECT_EQ(without_times(read_file(dir.path() + "/RESULT.QPL")), without_times(expected));
  ASSERT_NE(without_times(expected).find("FUNC.VALUE"), std::string::npos);
  EXPECT_EQ(run.result.status, Status::kSolved);

  // The library's own run of the same problem: the same point and value.
  Problem p = read_problem_file(problem);
  const Result solved = solve(p);
  EXPECT_EQ(run.result.XOPT, solved.XOPT);
  EXPECT_EQ(run.result.FUNC_VALUE, solved.FUNC_VALUE);
  EXPECT_EQ(run.result.RECURSIONS, solved.RECURSIONS);
  EXPECT_EQ(run.result.evaluations, solved.evaluations);
}

// A lone LF file: without lf_lines the run stops and its notes hold the
// hint; with it the report is the CR LF twin's.
TEST(SolveFile, ReadsLoneLineFeedsOnRequestAndOtherwiseNotesTheHint) {
  ScratchDir dir;
  const std::string twin = dir.path() + "/SYSIN.QPL";
  write_file(twin, worked_example_problem());
  std::string lone_lf = worked_example_problem();
  std::erase(lone_lf, '\r');
  const std::string problem = dir.path() + "/lf.qpl";
  write_file(problem, lone_lf);

  const FileRun plain = solve_file(problem, dir.path() + "/plain.QPL");
  EXPECT_EQ(plain.result.status, Status::kFatalStop);
  ASSERT_EQ(plain.notes.size(), 1u);
  EXPECT_NE(plain.notes[0].find("has line feeds but no carriage return"), std::string::npos) << plain.notes[0];
  EXPECT_NE(plain.notes[0].find("read it as it is with the option lf_lines"), std::string::npos) << plain.notes[0];

  const FileRun run = solve_file(problem, dir.path() + "/lf.result.QPL", {.lf_lines = true});
  EXPECT_EQ(run.result.status, Status::kSolved);
  EXPECT_TRUE(run.notes.empty());
  solve_file(twin, dir.path() + "/RESULT.QPL");
  EXPECT_EQ(without_times(read_file(dir.path() + "/lf.result.QPL")),
            without_times(read_file(dir.path() + "/RESULT.QPL")));
}

TEST(SolveFile, EveryEndOfTheRunHasItsStatusAndMessage) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string problem;  // empty: no problem file
    Status status;
    std::string message;
  };
  const std::string example = worked_example_problem();
  std::string zero_k = example;
  // Overwrites seven characters, turning K(2) from 2 into 0; if the example's spacing changes,
  // find gives npos and replace throws std::out_of_range.
  zero_k.replace(zero_k.find("2     2"), 7, "2     0");
  std::string empty = example;
  // Raises the balance A from 10 to 99. With K = (1, 2, -1) and the example's bounds the weighted
  // sum reaches at most 10 + 20 + 5 = 35, so no point can meet it.
  empty.replace(empty.find("\r\n10\r\n"), 6, "\r\n99\r\n");
  const Case cases[] = {
      {"missing", "", Status::kFatalStop, "File not found in module CUTBOX   at address 0001:0035"},
      {"zero coefficient", zero_k, Status::kInvalidProblem, "COEFFICIENT K(2) IS 0"},
      {"empty set", empty, Status::kEmptySet, "PERMITABLE SET IS EMPTY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name;
    if (!c.problem.empty()) write_file(path, c.problem);
    const FileRun run = solve_file(path, dir.path() + "/RESULT.QPL");
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_EQ(run.result.message, c.message);
    // None of these ends yields a point, unlike a stopped run, which still gives one.
    EXPECT_TRUE(run.result.XOPT.empty());
  }
}

TEST(SolveFile, AStopFlagSetBeforehandEndsTheSearchAtItsFirstSafePoint) {
  ScratchDir dir;
  const std::string problem = dir.path() + "/SYSIN.QPL";
  write_file(problem, worked_example_problem());
  const std::atomic<bool> stop{true};
  FileRunOptions options;
  options.stop = &stop;
  const FileRun run = solve_file(problem, dir.path() + "/RESULT.QPL", options);
  EXPECT_EQ(run.result.status, Status::kStopped);
  EXPECT_TRUE(run.result.stopped);
  // A stop flag and a time limit both end in kStopped; this member tells them apart.
  EXPECT_FALSE(run.time_limit_reached);
  EXPECT_EQ(run.result.XOPT.size(), 3u);
  EXPECT_NE(read_file(dir.path() + "/RESULT.QPL").find("INTERRUPTED"), std::string::npos);
}

TEST(SolveFile, TheExactModeStoppedBeforeItsFirstVertexEndsAsTheLibrarysDoes) {
  // The stop is honoured in both front ends: stopped, with no point.
  ScratchDir dir;
  const std::string problem = dir.path() + "/SYSIN.QPL";
  write_file(problem, worked_example_problem());
  const std::atomic<bool> stop{true};
  FileRunOptions options;
  options.exact = true;
  options.stop = &stop;
  const FileRun run = solve_file(problem, dir.path() + "/RESULT.QPL", options);
  Control control;
  control.stop = &stop;
  const Result library = solve_exact(read_problem_file(problem), 0, control);
  for (const Result* r : {&run.result, &library}) {
    EXPECT_EQ(r->status, Status::kStopped);
    EXPECT_TRUE(r->XOPT.empty());
    EXPECT_EQ(r->evaluations, 0u);
    EXPECT_FALSE(r->convexity_checked);
  }
  EXPECT_NE(read_file(dir.path() + "/RESULT.QPL").find("NO VERTEX WAS VALUED BEFORE THE STOP: THERE IS NO RESULT"),
            std::string::npos);
}

TEST(SolveFile, TheTimeLimitEndsALongSearchAndTheReportSaysSo) {
  ScratchDir dir;
  // Twenty variables: a search of far more than a minute.
  std::string problem = "T\r\n20\r\nH\r\n";
  for (int i = 1; i <= 20; ++i) problem += std::to_string(i) + " 0 10\r\n";
  problem += "H\r\n";
  for (int i = 1; i <= 20; ++i) problem += std::to_string(i) + " 1\r\n";
  // A = 100 lies within the reachable sums 0 to 200, so the run gets past the empty-set check and
  // into the search.
  problem += "A\r\n100\r\nD\r\n.01\r\nF\r\n.001\r\nB\r\n.05\r\n";
  write_file(dir.path() + "/SYSIN.QPL", problem);
  FileRunOptions options;
  // Must stay far below the time of the full search, or the run would end before the limit and not
  // report kStopped.
  options.time_limit = 0.2;
  const FileRun run = solve_file(dir.path() + "/SYSIN.QPL", dir.path() + "/RESULT.QPL", options);
  EXPECT_EQ(run.result.status, Status::kStopped);
  EXPECT_TRUE(run.time_limit_reached);
  EXPECT_EQ(run.result.XOPT.size(), 20u);
  EXPECT_NE(read_file(dir.path() + "/RESULT.QPL").find("TIME LIMIT"), std::string::npos);
}

// Whether some open of the file holds a lock on it (an open-file-description
// query: it sees this process's locks too).  The query opens and closes the
// file, as any reader of it would.
bool is_locked(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return file.is_open() && ::fcntl(file.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A run whose problem comes from a pipe holds its result file while it waits
// for the rest of the problem: every other run on that file, from another
// thread of this process or from another process after this one has opened
// and closed the file, is refused, and the first run's report comes out whole.
TEST(SolveFile, ARunHoldsItsResultFileAgainstAnotherThreadAndAnotherProcess) {
  testing::ProgramLayout layout;
  const std::string fifo = layout.data_dir() + "/SYSIN.FIFO";
  const std::string result = layout.result_path();
  const std::string other_problem = layout.data_dir() + "/OTHER.QPL";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(other_problem, worked_example_problem());
  const std::string problem = worked_example_problem();
  const std::size_t cut = problem.find("BAND DELTA2");
  // Open for reading too, so that the run's open finds a writer.
  FileDescriptor writer(::open(fifo.c_str(), O_RDWR));
  ASSERT_TRUE(writer.is_open());
  ASSERT_TRUE(write_all(writer.get(), problem.substr(0, cut)).whole());

  FileRun first;
  std::thread first_run([&] { first = solve_file(fifo, result); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!is_locked(result) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool held = is_locked(result);

  const FileRun second = solve_file(other_problem, result);
  testing::ProgramChild third(layout, {.args = {"-q", "../DATA/OTHER.QPL", "../DATA/RESULT.QPL"}});
  const testing::ProgramRun third_run = third.wait(std::chrono::seconds(20));

  ASSERT_TRUE(write_all(writer.get(), problem.substr(cut)).whole());
  writer.reset();
  first_run.join();

  EXPECT_TRUE(held);
  EXPECT_EQ(second.result.status, Status::kFatalStop);
  EXPECT_EQ(second.result.message.rfind("Path/File access error in module ", 0), 0u) << second.result.message;
  EXPECT_EQ(third_run.status, 2);
  EXPECT_EQ(third.err(), "cutbox: the result file '../DATA/RESULT.QPL' is in use by another run\n");
  EXPECT_EQ(first.result.status, Status::kSolved);
  const std::string report = read_file(result);
  EXPECT_EQ(count_of(report, "M =            3 \r\n"), 1u) << report;
  EXPECT_EQ(count_of(report, "THE RESULT OF OPTIMIZATION:"), 1u) << report;
  EXPECT_EQ(report.rfind("M =            3 \r\n", 0), 0u) << report;
  EXPECT_NE(report.find("    ...FINISHED AT "), std::string::npos) << report;
}

}  // namespace
}  // namespace cutbox
