// The owning descriptor and the read and write loops, on the system calls.
#include "base/file_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace cutbox {

// Hands descriptors between owners and wraps write and read in loops that an interrupting signal
// does not end.
int FileDescriptor::release() noexcept { return std::exchange(fd_, -1); }

void FileDescriptor::reset(int fd) noexcept {
  // Resetting to the descriptor already owned must leave it open.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::close() noexcept {
  // Ownership ends before the close, so after a failure the destructor does not close the number
  // again.
  const int fd = release();
  if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

WriteOutcome write_all(int fd, std::string_view bytes) {
  WriteOutcome outcome;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 does not set errno, so a stale value is not read.
      outcome.error = n < 0 ? errno : ENOSPC;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    outcome.written += static_cast<std::size_t>(n);
  }
  return outcome;
}

ssize_t read_some(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace cutbox
