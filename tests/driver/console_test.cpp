// Standard output as the screen's way out: once it is gone, it stays gone.
#include "driver/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace cutbox {
namespace {

// A pipe whose reader takes what is there without waiting.
struct Pipe {
  Pipe() {
    EXPECT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  std::string take() const {
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  void close_reader() {
    ::close(fds[0]);
    fds[0] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(StandardOutput, WriteToAPipeWithoutReaderDropsThatWriteAndEveryLaterOne) {
  // As in the program, the failing write must not end the process.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved);
  Pipe first, second;
  const int fd = ::dup(first.fds[1]);
  StandardOutput out(fd);
  out.write("echo\n");
  EXPECT_FALSE(out.gone());
  EXPECT_EQ(first.take(), "echo\n");
  first.close_reader();
  out.write("report\n");
  EXPECT_TRUE(out.gone());
  // The same descriptor on a live pipe again: nothing more is written.
  ::dup2(second.fds[1], fd);
  out.writer()("bells\n");
  EXPECT_EQ(second.take(), "");
  ::close(fd);
  sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
}  // namespace cutbox
