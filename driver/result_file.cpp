// The result file: bytes kept until a block of 512 is full, then written.
#include "driver/result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/messages.h"

namespace cutbox {
namespace {

// The stop for an operating-system error of the result file.
StopReason reason_of(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return StopReason::kPathNotFound;
    case EACCES:
    case EPERM: return StopReason::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return StopReason::kDiskFull;
    default: return StopReason::kPathFileAccessError;
  }
}

constexpr unsigned char kCarriageReturn = 13;

}  // namespace

ResultFile::~ResultFile() {
  // A run always closes the file itself; this only keeps an abandoned one's
  // bytes, without a stop that could not be reported from here.
  if (fd_ < 0) return;
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd_);
}

void ResultFile::open(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fatal_stop(reason_of(errno));
  fd_ = fd;
  column_ = 0;
  pending_.clear();
}

void ResultFile::close() {
  if (fd_ < 0) return;
  write_block(pending_);
  pending_.clear();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fatal_stop(reason_of(errno));
}

void ResultFile::put_text(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == kCarriageReturn)
      column_ = 0;
    else if (b >= 32)
      ++column_;
  }
  contents_.append(bytes);
  if (fd_ < 0) return;
  pending_.append(bytes);
  if (pending_.size() < kBlockSize) return;
  const std::size_t whole = pending_.size() / kBlockSize * kBlockSize;
  write_block(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
}

void ResultFile::line_end() { put_text("\r\n"); }

void ResultFile::write_block(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // A device that takes nothing more is full.
    if (n == 0) fail(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ResultFile::fail(int error) {
  ::close(fd_);
  fd_ = -1;
  pending_.clear();
  fatal_stop(reason_of(error));
}

}  // namespace cutbox
