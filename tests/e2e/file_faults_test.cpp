// Faults of the file system, run through the real program: each ends with
// exit status 0 and its message from the error table, a missing or unreadable
// problem file leaves an old result file as it was, and a result file that
// fails keeps what was written before.  The permission cases run as an
// unprivileged user when the tests run as root, where permissions do not bite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace cutbox::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kTerabyte = std::uintmax_t{1} << 40;
const std::string kOldResult = "RESULT OF AN EARLIER RUN\r\n";
const std::string kEcho =
    "M =            3 \r\n\r\nNo.i            XMINi         XMAXi\r\n"
    " 1             0             10 \r\n"
    " 2             0             10 \r\n"
    " 3            -5             5 \r\n"
    "\r\nNo.i            Ki\r\n"
    " 1             1 \r\n"
    " 2             2 \r\n"
    " 3            -1 \r\n"
    "\r\nA =            10           "
    "\r\n\r\nDELTA1 = .01  DELTA_FUNC = .001 \r\nDELTA2 = .05 \r\n";

void expect_clean_end(const ProgramRun& run) {
  EXPECT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
  EXPECT_EQ(run.status, 0);
}

// The whole standard output of a run that stops before writing anything else.
std::string only_stop(const std::string& message, const std::string& code) {
  return "\n" + message + " in module CUTBOX   at address 0001:" + code + "\n";
}

struct Case {
  const char* what;
  void (*arrange)(ProgramLayout&);
  std::string out;  // the whole standard output
  bool result_exists;
  std::string result;
};

void run_cases(const Case* begin, const Case* end, bool unprivileged) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    ProgramLayout layout;
    layout.write_problem(worked_example_problem());
    if (unprivileged) layout.open_to_everyone();
    c->arrange(layout);
    const ProgramRun run = layout.run(unprivileged, std::chrono::seconds(20));
    // Open everything again, so that the scratch tree can be removed.
    for (const std::string& d : {layout.data_dir(), layout.run_dir()}) ::chmod(d.c_str(), 0777);
    expect_clean_end(run);
    EXPECT_EQ(run.out, c->out);
    EXPECT_EQ(layout.result_exists(), c->result_exists);
    if (c->result_exists) {
      EXPECT_EQ(layout.result(), c->result);
    }
  }
}

TEST(FileFaults, EachEndsWithItsMessageAndKeepsWhatWasWritten) {
  const Case cases[] = {
      {"the problem file is missing; an old result stays",
       [](ProgramLayout& l) {
         fs::remove(l.problem_path());
         write_file(l.result_path(), kOldResult);
       },
       only_stop("File not found", "0035"), true, kOldResult},
      {"the problem file is a link to nothing",
       [](ProgramLayout& l) {
         fs::remove(l.problem_path());
         fs::create_symlink(l.root() + "/nowhere", l.problem_path());
       },
       only_stop("File not found", "0035"), false, ""},
      {"the data directory is missing", [](ProgramLayout& l) { fs::remove_all(l.data_dir()); },
       only_stop("Path not found", "004C"), false, ""},
      {"a plain file stands in place of the data directory",
       [](ProgramLayout& l) {
         fs::remove_all(l.data_dir());
         write_file(l.data_dir(), "not a directory");
       },
       only_stop("Path not found", "004C"), false, ""},
      {"a directory stands in place of the problem file; an old result stays",
       [](ProgramLayout& l) {
         fs::remove(l.problem_path());
         fs::create_directory(l.problem_path());
         write_file(l.result_path(), kOldResult);
       },
       only_stop("Path/File access error", "004B"), true, kOldResult},
      {"the problem file is a device that never ends",
       [](ProgramLayout& l) {
         fs::remove(l.problem_path());
         fs::create_symlink("/dev/zero", l.problem_path());
         write_file(l.result_path(), kOldResult);
       },
       only_stop("Path/File access error", "004B"), true, kOldResult},
      {"reading the problem file fails",
       [](ProgramLayout& l) {
         // Offset 0 of a process's own memory is never mapped: the read fails.
         fs::remove(l.problem_path());
         fs::create_symlink("/proc/self/mem", l.problem_path());
       },
       only_stop("Path/File access error", "004B"), true, ""},
      {"the problem file is a pipe without a writer",
       [](ProgramLayout& l) {
         fs::remove(l.problem_path());
         ::mkfifo(l.problem_path().c_str(), 0644);
       },
       only_stop("Input past end of file", "003E"), true, ""},
      {"the problem file is a terabyte of holes",
       [](ProgramLayout& l) {
         write_file(l.problem_path(), "");
         fs::resize_file(l.problem_path(), kTerabyte);
       },
       only_stop("Input past end of file", "003E"), true, ""},
      {"a directory stands in place of the result file",
       [](ProgramLayout& l) { fs::create_directory(l.result_path()); }, only_stop("Path/File access error", "004B"),
       true, ""},
      {"the result file is a link to the problem file, which stays",
       [](ProgramLayout& l) { fs::create_symlink("SYSIN.QPL", l.result_path()); },
       only_stop("Path/File access error", "004B"), true, worked_example_problem()},
  };
  run_cases(std::begin(cases), std::end(cases), false);
}

// A hole reads as NULs, which are dropped, so the problem after it is read
// as if the hole were not there; the reader skips it instead of reading it.
TEST(FileFaults, ProblemAfterATerabyteHoleIsReadAtOnce) {
  ProgramLayout layout;
  write_file(layout.problem_path(), "");
  fs::resize_file(layout.problem_path(), kTerabyte);
  {
    std::ofstream out(layout.problem_path(), std::ios::binary | std::ios::app);
    out << worked_example_problem();
  }
  const ProgramRun run = layout.run(false, std::chrono::seconds(20));
  expect_clean_end(run);
  EXPECT_TRUE(ends_as_finished_transcript(run.out));
  EXPECT_EQ(layout.result().substr(0, kEcho.size()), kEcho);
}

TEST(FileFaults, FullDiskStopsTheReportAfterTheAnswerReachedTheScreen) {
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  fs::create_symlink("/dev/full", layout.result_path());
  const ProgramRun run = layout.run();
  expect_clean_end(run);
  EXPECT_TRUE(ends_with(run.out, "\nDisk full in module CUTBOX   at address 0001:003D\n")) << run.out;
  // The screen is written before the file: the point and its value are shown.
  EXPECT_NE(run.out.find(" 2             2.5 \n"), std::string::npos);
  EXPECT_NE(run.out.find("FUNC.VALUE =   90.71336 \n"), std::string::npos);
  EXPECT_EQ(run.out.find('\a'), std::string::npos) << "no bells after a stop";
}

TEST(FileFaults, PermissionsRefusedToAnUnprivilegedUser) {
  const Case cases[] = {
      {"the problem file may not be read; an old result stays",
       [](ProgramLayout& l) {
         ::chmod(l.problem_path().c_str(), 0);
         write_file(l.result_path(), kOldResult);
       },
       only_stop("Permission denied", "0046"), true, kOldResult},
      {"the data directory may not be entered", [](ProgramLayout& l) { ::chmod(l.data_dir().c_str(), 0); },
       only_stop("Permission denied", "0046"), false, ""},
      {"the result file may not be created", [](ProgramLayout& l) { ::chmod(l.data_dir().c_str(), 0555); },
       only_stop("Permission denied", "0046"), false, ""},
      {"an old result file may not be replaced",
       [](ProgramLayout& l) {
         write_file(l.result_path(), kOldResult);
         ::chmod(l.result_path().c_str(), 0444);
       },
       only_stop("Permission denied", "0046"), true, kOldResult},
  };
  run_cases(std::begin(cases), std::end(cases), true);
}

TEST(FileFaults, UnprivilegedRunOfAnOpenLayoutWritesItsReport) {
  // The user of the permission cases can run the program at all.
  ProgramLayout layout;
  layout.write_problem(worked_example_problem());
  layout.open_to_everyone();
  const ProgramRun run = layout.run(true);
  expect_clean_end(run);
  EXPECT_TRUE(ends_as_finished_transcript(run.out));
  EXPECT_EQ(layout.result().substr(0, kEcho.size()), kEcho);
}

}  // namespace
}  // namespace cutbox::testing
