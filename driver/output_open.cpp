#include "driver/output_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace cutbox {
namespace {

OutputOpening failed(int error) { return OutputOpening{FileDescriptor(), error, false}; }

// An exclusive lock on the whole file, owned by the open file description:
// it conflicts with every other open of the file, in this process too, and
// only the close of this description's last descriptor releases it.  A
// kernel without such locks (EINVAL) gets the process-owned record lock.
int lock_whole_file(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // from offset 0 to any length
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return errno;
  lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

OutputOpening open_output(const std::string& path) {
  // No O_TRUNC: the file is emptied only once it is ours.  Non-blocking only
  // while opening, so that a pipe without a reader fails at once.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.is_open()) return failed(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (S_ISREG(st.st_mode)) {
    const int error = lock_whole_file(fd.get());
    if (error == EACCES || error == EAGAIN) return OutputOpening{FileDescriptor(), 0, true};
    // ENOLCK and the like: a file system without locks is written as before.
    if (::ftruncate(fd.get(), 0) != 0) return failed(errno);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(errno);
  return OutputOpening{std::move(fd), 0, false};
}

}  // namespace cutbox
