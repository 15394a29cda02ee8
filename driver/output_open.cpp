#include "driver/output_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cutbox {
namespace {

OutputOpening failed(int fd, int error) {
  ::close(fd);
  return OutputOpening{-1, error, false};
}

}  // namespace

OutputOpening open_output(const std::string& path) {
  // No O_TRUNC: the file is emptied only once it is ours.  Non-blocking only
  // while opening, so that a pipe without a reader fails at once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return OutputOpening{-1, errno, false};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(fd, errno);
  if (S_ISREG(st.st_mode)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // from offset 0 to any length
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
      if (errno == EACCES || errno == EAGAIN) {
        ::close(fd);
        return OutputOpening{-1, 0, true};
      }
      // ENOLCK and the like: a file system without locks is written as before.
    }
    if (::ftruncate(fd, 0) != 0) return failed(fd, errno);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(fd, errno);
  return OutputOpening{fd, 0, false};
}

}  // namespace cutbox
