// The result file: a byte stream with a column counter, written in blocks of
// 512 bytes and at close, lines ended by carriage return and line feed, no
// end-of-file mark.  Every failure is the fatal stop with its message.  The
// file is held against other runs from open() to close().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "driver/text_output.h"

namespace cutbox {

class ResultFile final : public OutputDestination {
 public:
  static constexpr std::size_t kBlockSize = 512;

  ResultFile() = default;  // not open: writes are kept in memory only (tests)
  ~ResultFile() override;
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Creates or replaces the file at a host path (the caller turns the
  // program's backslash path into one); "Path not found", "Permission denied",
  // "Path/File access error" on failure (also for a pipe without a reader).
  // False, with the file left as it was, when another run holds it.
  [[nodiscard]] bool open(const std::string& path);
  // Writes what is buffered now, so that a run ended from outside keeps it.
  // A failure is kept for the next block or the close to report, where the
  // run would have met it without this call; the bytes stay buffered.
  void flush();
  // Writes what is buffered and closes; "Disk full" or the access error when
  // the bytes cannot be written.  Safe to call when not open, and after a
  // failed write (the file is then already closed, its unwritten bytes lost).
  void close();
  bool is_open() const { return fd_.is_open(); }
  // The system's reason for the failure that stopped the run ("No space left
  // on device"); empty when none.
  const std::string& failure() const { return failure_; }

  int column() const override { return column_; }
  bool has_width() const override { return false; }
  void put_text(std::string_view bytes) override;
  void line_end() override;

  // Every byte written so far (kept for tests and the machine-readable result).
  const std::string& contents() const { return contents_; }

 private:
  // Writes the bytes; 0, or the error that stopped them (whatever was
  // written is counted).
  int write_out(std::string_view bytes);
  void write_block(std::string_view bytes);
  // Closes the descriptor after a failure and stops with the message of `error`.
  [[noreturn]] void fail(int error);

  FileDescriptor fd_;
  int column_ = 0;
  std::size_t written_ = 0;  // bytes on the disk; a flush may leave a block part-written
  std::string contents_;
  std::string pending_;
  std::string failure_;
};

}  // namespace cutbox
