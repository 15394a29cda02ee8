// The result file: bytes kept until a block of 512 is full, then written.
#include "driver/result_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/messages.h"
#include "driver/output_open.h"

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
  if (fd_.is_open()) static_cast<void>(write_all(fd_.get(), pending_));
}

bool ResultFile::open(const std::string& path) {
  close();
  OutputOpening opened = open_output(path);
  if (opened.held_elsewhere) return false;
  if (!opened.fd.is_open()) {
    failure_ = std::strerror(opened.error);
    fatal_stop(reason_of(opened.error));
  }
  fd_ = std::move(opened.fd);
  column_ = 0;
  written_ = 0;
  pending_.clear();
  return true;
}

void ResultFile::flush() {
  if (!fd_.is_open() || pending_.empty()) return;
  const std::size_t before = written_;
  // A failure here is met again, and reported, by the next block or the close.
  static_cast<void>(write_out(pending_));
  pending_.erase(0, written_ - before);
}

void ResultFile::close() {
  if (!fd_.is_open()) return;
  write_block(pending_);
  pending_.clear();
  if (const int error = fd_.close(); error != 0) {
    failure_ = std::strerror(error);
    fatal_stop(reason_of(error));
  }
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
  if (!fd_.is_open()) return;
  pending_.append(bytes);
  // Blocks end at multiples of 512 in the file, also after a flush.
  const std::size_t end = (written_ + pending_.size()) / kBlockSize * kBlockSize;
  if (end <= written_) return;
  const std::size_t whole = end - written_;
  write_block(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
}

void ResultFile::line_end() { put_text("\r\n"); }

int ResultFile::write_out(std::string_view bytes) {
  const WriteOutcome outcome = write_all(fd_.get(), bytes);
  written_ += outcome.written;
  return outcome.error;
}

void ResultFile::write_block(std::string_view bytes) {
  if (const int error = write_out(bytes); error != 0) fail(error);
}

void ResultFile::fail(int error) {
  fd_.reset();
  pending_.clear();
  failure_ = std::strerror(error);
  fatal_stop(reason_of(error));
}

}  // namespace cutbox
