// The result file: its bytes, its column counter, block writes and failures.
#include "driver/result_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/messages.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::stop_of;

// Asks the file system, so bytes still waiting in a ResultFile's buffer are not counted.
std::uintmax_t size_on_disk(const std::string& path) { return std::filesystem::file_size(path); }

// No file is opened here: text is kept and the column counted all the same. The line end adds two
// bytes but leaves the column at 0. In "xy\rz" the count goes 1, 2, back to 0 at the carriage
// return, then 1 for the z.
TEST(ResultFile, CountsColumnsOfPrintableBytesSinceCarriageReturn) {
  ResultFile file;
  file.put_text("ab c");
  EXPECT_EQ(file.column(), 4);
  file.line_end();
  EXPECT_EQ(file.column(), 0);
  file.put_text("xy\rz");
  EXPECT_EQ(file.column(), 1);
  EXPECT_EQ(file.contents(), "ab c\r\nxy\rz");
}

class ResultFileOnDisk : public ::testing::Test {
 protected:
  // Must stay declared before path, whose initializer calls dir.path(); members are initialized in
  // declaration order.
  testing::ScratchDir dir;
  std::string path = dir.path() + "/RESULT.QPL";
};

TEST_F(ResultFileOnDisk, ReachesTheDiskInBlocksOf512AndAtClose) {
  ResultFile file;
  ASSERT_TRUE(file.open(path));
  file.put_text(std::string(510, 'a'));
  EXPECT_EQ(size_on_disk(path), 0u);
  file.line_end();  // the 511th and 512th bytes complete the first block
  EXPECT_EQ(size_on_disk(path), 512u);
  // 512 + 600 = 1112 bytes so far: two whole blocks (1024) go out and 88 bytes wait. The five
  // bytes of "end" and its line end make that 93, which close() writes.
  file.put_text(std::string(600, 'b'));
  EXPECT_EQ(size_on_disk(path), 1024u);
  file.put_text("end");
  file.line_end();
  EXPECT_EQ(size_on_disk(path), 1024u);
  file.close();
  EXPECT_EQ(testing::read_file(path), std::string(510, 'a') + "\r\n" + std::string(600, 'b') + "end\r\n");
  EXPECT_FALSE(file.is_open());
}

TEST_F(ResultFileOnDisk, OpeningReplacesAnOldFileAndCloseAppendsNothing) {
  testing::write_file(path, "an old result that is longer than the new one\r\n");
  ResultFile file;
  ASSERT_TRUE(file.open(path));
  // The old bytes go at the open itself, before anything is written, so a shorter result cannot
  // keep the tail of a longer one.
  EXPECT_EQ(size_on_disk(path), 0u);
  file.put_text("M =           3 ");
  file.line_end();
  file.close();
  file.close();  // a second close does nothing
  EXPECT_EQ(testing::read_file(path), "M =           3 \r\n");
}

TEST_F(ResultFileOnDisk, FlushWritesThePartBlockAndLaterBlocksStillEndAtMultiplesOf512) {
  ResultFile file;
  ASSERT_TRUE(file.open(path));
  file.put_text(std::string(300, 'a'));
  file.flush();
  EXPECT_EQ(size_on_disk(path), 300u);
  // 300 + 211 = 511, one byte short of the boundary. If blocks were counted from the flush instead
  // of from the start of the file, the next byte would not trigger a write.
  file.put_text(std::string(211, 'b'));
  EXPECT_EQ(size_on_disk(path), 300u);
  file.put_text("c");  // the 512th byte
  EXPECT_EQ(size_on_disk(path), 512u);
  file.put_text(std::string(600, 'd'));
  EXPECT_EQ(size_on_disk(path), 1024u);
  file.close();
  EXPECT_EQ(testing::read_file(path), std::string(300, 'a') + std::string(211, 'b') + "c" + std::string(600, 'd'));
}

TEST_F(ResultFileOnDisk, FileHeldByAnotherProcessIsLeftAsItWas) {
  testing::write_file(path, "an old result\r\n");
  // Two pipes fix the order: the child reports on ready once it has tried the open, then blocks on
  // done, still holding the file, until the parent has made its own attempt.
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    // Locks are per process: the other run is a child holding the file.
    ResultFile other;
    const bool held = other.open(path);
    // The outcome is sent to the parent to be checked there, because a test failure recorded in
    // the child would be lost with it.
    char c = held ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  ResultFile file;
  EXPECT_FALSE(file.open(path));
  EXPECT_FALSE(file.is_open());
  // Lets the child exit. This has to come before the waitpid, which would otherwise wait forever.
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  ::waitpid(holder, nullptr, 0);
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  // The holder emptied it; with the holder gone, the file is ours.
  EXPECT_EQ(size_on_disk(path), 0u);
  EXPECT_TRUE(file.open(path));
}

// Plain POSIX record locks do not conflict within one process, and closing any descriptor of the
// file drops them. Relying on them alone would fail both the second open and the check from the
// child.
TEST_F(ResultFileOnDisk, HeldFileIsRefusedToASecondOpenOfThisProcessAndSurvivesAnotherDescriptorsClose) {
  ResultFile first;
  ASSERT_TRUE(first.open(path));
  first.put_text("the first run's echo");
  first.flush();
  // A second run in this process (another thread's) is refused.
  ResultFile second;
  EXPECT_FALSE(second.open(path));
  // A reader of the file in this process opens and closes it...
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ::close(reader);
  // ...and another process is still refused.
  const pid_t other = ::fork();
  if (other == 0) {
    ResultFile third;
    ::_exit(third.open(path) ? 1 : 0);
  }
  // The child exits with 0 when it was refused and 1 when it got the file.
  int status = -1;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process got the file";
  // The refused opens must not have emptied the file either.
  EXPECT_EQ(testing::read_file(path), "the first run's echo");
  first.close();
  EXPECT_TRUE(second.open(path));
}

// Opening a pipe for writing normally blocks until a reader comes, so a blocking open would hang
// this test instead of failing it.
TEST_F(ResultFileOnDisk, PipeWithoutAReaderIsAccessErrorAtOnce) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  ResultFile file;
  EXPECT_EQ(stop_of([&] { static_cast<void>(file.open(path)); }), StopReason::kPathFileAccessError);
  EXPECT_FALSE(file.is_open());
}

TEST_F(ResultFileOnDisk, MissingDirectoryIsPathNotFound) {
  ResultFile file;
  EXPECT_EQ(stop_of([&] { static_cast<void>(file.open(dir.path() + "/DATA/RESULT.QPL")); }), StopReason::kPathNotFound);
  EXPECT_FALSE(file.is_open());
}

TEST_F(ResultFileOnDisk, DirectoryInPlaceOfTheFileIsAccessError) {
  std::filesystem::create_directory(path);
  ResultFile file;
  EXPECT_EQ(stop_of([&] { static_cast<void>(file.open(path)); }), StopReason::kPathFileAccessError);
}

TEST_F(ResultFileOnDisk, ReadOnlyDirectoryIsPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write anywhere";
  const std::string locked = dir.path() + "/locked";
  // Mode 0500 keeps reading and searching but not writing, so it is creating the file that is
  // refused.
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  ResultFile file;
  EXPECT_EQ(stop_of([&] { static_cast<void>(file.open(locked + "/RESULT.QPL")); }), StopReason::kPermissionDenied);
  ::chmod(locked.c_str(), 0700);
}

// /dev/full opens normally and fails each write with "no space left", so the stop comes exactly
// when the buffer is first written: at byte 512.
TEST(ResultFileOnFullDevice, FullBlockIsDiskFullAndLeavesFileClosed) {
  ResultFile file;
  ASSERT_TRUE(file.open("/dev/full"));
  file.put_text(std::string(511, 'x'));  // still buffered
  EXPECT_EQ(stop_of([&] { file.put_text("y"); }), StopReason::kDiskFull);
  EXPECT_FALSE(file.is_open());
  // The fatal stop closes the file again; that must not stop a second time.
  EXPECT_EQ(stop_of([&] { file.close(); }), std::nullopt);
}

// flush() does not raise the stop and keeps the file open; a caller learns of the failure at
// close().
TEST(ResultFileOnFullDevice, FailedFlushIsReportedByTheClose) {
  ResultFile file;
  ASSERT_TRUE(file.open("/dev/full"));
  file.put_text("M =           3 ");
  EXPECT_EQ(stop_of([&] { file.flush(); }), std::nullopt);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(stop_of([&] { file.close(); }), StopReason::kDiskFull);
}

// Five bytes never fill a block, so close() makes the first write. The file must end up closed
// even though that write stops the run.
TEST(ResultFileOnFullDevice, RestWrittenAtCloseIsDiskFull) {
  ResultFile file;
  ASSERT_TRUE(file.open("/dev/full"));
  file.put_text("A =");
  file.line_end();
  EXPECT_EQ(stop_of([&] { file.close(); }), StopReason::kDiskFull);
  EXPECT_FALSE(file.is_open());
}

}  // namespace
}  // namespace cutbox
