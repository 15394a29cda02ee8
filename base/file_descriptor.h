// Operating-system plumbing written once: a file descriptor with one owner,
// and the read and write loops that resume after a signal and finish a short
// write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace cutbox {

// Owns one open descriptor and closes it when it goes, or when another one
// takes its place.  Moving hands the descriptor on; the moved-from one owns
// nothing.
class FileDescriptor {
 public:
  FileDescriptor() = default;  // owns nothing
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; -1 when none was owned.
  int release() noexcept;
  // Closes the descriptor owned (a failure of close is not told) and owns fd.
  void reset(int fd = -1) noexcept;
  // Closes the descriptor owned and owns nothing; 0, or the system's error
  // of close(2).  EINTR counts as closed: Linux has released the descriptor
  // by then, and closing it again could close another file's.
  int close() noexcept;

 private:
  int fd_ = -1;
};

// How a write_all ended.
struct WriteOutcome {
  std::size_t written = 0;  // bytes the system took, after a failure too
  int error = 0;            // the failing write's errno; 0 when every byte was written
  bool whole() const { return error == 0; }
};

// Writes every byte, resuming after EINTR and after a short write.  A write
// that takes nothing of a non-empty rest ends with ENOSPC: the device is
// full.  EAGAIN of a non-blocking descriptor ends it like any other error.
WriteOutcome write_all(int fd, std::string_view bytes);

// read(2) resumed after EINTR: the bytes read, 0 at the end, -1 with errno.
ssize_t read_some(int fd, void* buffer, std::size_t size);

}  // namespace cutbox
