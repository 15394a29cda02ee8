// The owning descriptor and the loops around read(2) and write(2), on real
// descriptors: pipes, /dev/full, a file under a size limit, and a timer whose
// signal interrupts the calls.
#include "base/file_descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace cutbox {
namespace {

// Opens real descriptors and checks that the owning wrapper closes, moves and releases them as
// asked, and that write_all and read_some carry on after short and interrupted calls. Ownership is
// seen from outside, by asking the kernel about the bare number, so a test must open nothing
// between the closing and the question, or the number could be in use again. Pipe supplies
// connected ends, and InterruptingTimer sends signals while a call is blocked.
bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Each end has its own owner, so a test can close one alone: without the read end a write fails,
// and without the write end a read comes to the end of the data.
struct Pipe {
  FileDescriptor read_end, write_end;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_end.reset(fds[0]);
      write_end.reset(fds[1]);
    }
  }
};

TEST(FileDescriptor, ClosesWhatItOwnsWhenItGoes) {
  int fd = -1;
  {
    const FileDescriptor file(::open("/dev/null", O_RDONLY));
    // The number is kept outside the block, since file is gone when it is asked about.
    fd = file.get();
    ASSERT_TRUE(is_open_descriptor(fd));
  }
  EXPECT_FALSE(is_open_descriptor(fd));
}

TEST(FileDescriptor, MovingHandsTheDescriptorOnAndClosesTheOneReplaced) {
  FileDescriptor first(::open("/dev/null", O_RDONLY));
  FileDescriptor second(::open("/dev/null", O_RDONLY));
  // Both numbers are noted before the move: the target has to close the descriptor it held, or
  // that one would leak.
  const int fd = first.get(), replaced = second.get();
  second = std::move(first);
  EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(second.get(), fd);
  EXPECT_TRUE(is_open_descriptor(fd));
  EXPECT_FALSE(is_open_descriptor(replaced));
  FileDescriptor third(std::move(second));
  EXPECT_FALSE(second.is_open());  // NOLINT(bugprone-use-after-move): as above
  EXPECT_EQ(third.get(), fd);
}

TEST(FileDescriptor, ReleaseGivesUpWithoutClosingAndCloseReportsNoError) {
  FileDescriptor file(::open("/dev/null", O_RDONLY));
  const int fd = file.release();
  EXPECT_FALSE(file.is_open());
  EXPECT_TRUE(is_open_descriptor(fd));
  // The released number is still open and has no owner; reset takes it back so that close has
  // something to close.
  file.reset(fd);
  EXPECT_EQ(file.close(), 0);
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(is_open_descriptor(fd));
  EXPECT_EQ(file.close(), 0);  // owning nothing
}

TEST(WriteAll, FailuresTellTheErrorAndWhatWasTaken) {
  struct Case {
    const char* what;
    int expected_error;
  };
  const Case cases[] = {
      {"a full device", ENOSPC},
      {"a pipe without a reader", EPIPE},
      {"a descriptor open for reading", EBADF},
  };
  struct sigaction ignore {};
  struct sigaction saved {};
  // By default SIGPIPE ends the process; ignored, it lets the write return EPIPE.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe pipe;
    FileDescriptor target;
    if (c.expected_error == ENOSPC) target.reset(::open("/dev/full", O_WRONLY));
    if (c.expected_error == EPIPE) {
      pipe.read_end.reset();
      target = std::move(pipe.write_end);
    }
    if (c.expected_error == EBADF) target.reset(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(target.is_open());
    const WriteOutcome outcome = write_all(target.get(), "bytes");
    EXPECT_FALSE(outcome.whole());
    EXPECT_EQ(outcome.error, c.expected_error);
    // In each case the very first write fails, so nothing may be counted as taken.
    EXPECT_EQ(outcome.written, 0u);
  }
  ::sigaction(SIGPIPE, &saved, nullptr);
}

TEST(WriteAll, AShortWriteIsFollowedByTheRest) {
  // Under a file-size limit of 4096 bytes the first write takes 4096 of the
  // 10000 and the next one fails with EFBIG.
  testing::ScratchDir dir;
  FileDescriptor file(::open((dir.path() + "/limited").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_TRUE(file.is_open());
  struct sigaction ignore {};
  struct sigaction saved {};
  // SIGXFSZ would end the process at the limit; ignored, it leaves write to fail with EFBIG.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved);
  rlimit limit{}, previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  limit.rlim_cur = 4096;
  // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
  // again.
  limit.rlim_max = previous.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The outcome is checked only after the limit is lifted, since the limit holds for the whole
  // process and could cut the test's own output to a file.
  const WriteOutcome outcome = write_all(file.get(), std::string(10000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_EQ(outcome.written, 4096u);
  EXPECT_EQ(outcome.error, EFBIG);
  EXPECT_EQ(testing::read_file(dir.path() + "/limited"), std::string(4096, 'x'));
}

// An empty handler is enough: a caught signal interrupts a blocked call, while an ignored one
// would not and the default action would end the process.
extern "C" void on_alarm(int) {}

// SIGALRM every 200 us while it lives, with a handler that does not restart
// the calls it interrupts: a blocked read or write returns early.
class InterruptingTimer {
 public:
  InterruptingTimer() {
    // Zeroed flags mean no SA_RESTART, so the kernel does not resume the call by itself.
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &saved_);
    // The pair holds the interval and the first delay; a first delay of zero would leave the timer
    // off.
    const itimerval every{{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~InterruptingTimer() {
    // A zero value stops the timer. This comes before the old action is restored, or a late
    // SIGALRM could meet that action.
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &saved_, nullptr);
  }
  InterruptingTimer(const InterruptingTimer&) = delete;
  InterruptingTimer& operator=(const InterruptingTimer&) = delete;

 private:
  struct sigaction saved_ {};
};

TEST(WriteAll, InterruptedWritesAreResumedWithNothingLostOrRepeated) {
  Pipe pipe;
  std::string bytes;
  // 4 MiB is far more than a pipe usually holds. The pattern repeats every 23 bytes, so a lost or
  // repeated block of 4096 bytes shifts it by 2 letters and shows in the comparison.
  for (int i = 0; i < (1 << 22); ++i) bytes += static_cast<char>('a' + i % 23);
  std::string received;
  // The reader drains slowly, so that the writer blocks on a full pipe and
  // the timer's signals cut its writes short.
  std::thread reader([&] {
    char buffer[8192];
    for (ssize_t n; (n = read_some(pipe.read_end.get(), buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.size() % 65536 < 8192) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  WriteOutcome outcome;
  {
    const InterruptingTimer timer;
    outcome = write_all(pipe.write_end.get(), bytes);
  }
  // The reader stops only at the end of the data, so the write end must be closed before join, or
  // both would wait for ever.
  pipe.write_end.reset();
  reader.join();
  EXPECT_TRUE(outcome.whole()) << outcome.error;
  EXPECT_EQ(outcome.written, bytes.size());
  EXPECT_TRUE(received == bytes) << received.size() << " bytes received of " << bytes.size();
}

TEST(ReadSome, AnInterruptedReadWaitsOnForTheData) {
  Pipe pipe;
  std::thread writer([&] {
    // The 50 ms leave room for some 250 signals while the read is still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write_all(pipe.write_end.get(), "late");
  });
  char buffer[16];
  ssize_t n = 0;
  {
    const InterruptingTimer timer;
    n = read_some(pipe.read_end.get(), buffer, sizeof buffer);
  }
  writer.join();
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(buffer, 4), "late");
  pipe.write_end.reset();
  EXPECT_EQ(read_some(pipe.read_end.get(), buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace cutbox
