// Problem file reader: the title, headings and numbers of the problem, one
// item per read, each read starting where the previous one stopped.
//
// The file is read in blocks of kBlockSize bytes and never held whole, and
// no item is held whole either: a number keeps only its significant digits, a
// text item (which the program discards) only the first kKeptText bytes of
// its value.  An item of any length, a title from an endless pipe included,
// is read in the same memory.
//
// Reading rules, as this reader applies them:
// - End of data is the end of the file or a control-Z (26), whichever comes
//   first; nothing after a control-Z is ever looked at.
// - A NUL byte is dropped wherever it occurs, so it never changes what is read
//   (also between a carriage return and its line feed, or after the last item:
//   NUL padding at the end of a file is end of data, not an item).
// - A line end is a carriage return with the line feed that directly follows
//   it; a carriage return alone is a line end too.  A lone line feed is not.
// - Before every item blanks are skipped, tabs are not; end of data there is
//   "Input past end of file".
// - After every item blanks are skipped, then one comma or one line end is
//   consumed; anything else stays for the next item.
// - A number item runs up to a blank, comma, carriage return or end of data.
//   Because a blank ends it, the only characters ignored inside it are tabs
//   and line feeds: "1<TAB>0" and "1<LF>0" both read 10, "1 0" is two items.
//   The text is sign, digits with an optional point, and an exponent (E, e, D
//   or d, optional sign, digits); conversion stops at the first character that
//   does not fit and the rest of the item is ignored.  "&H"/"&h" starts a
//   hexadecimal integer, "&O"/"&o" or a bare "&" an octal one, the value being
//   the digits' unsigned value.  An item that does not begin with a number
//   (empty, a word, a lone sign or point) reads 0.
// - The value is the exact one of the digits, rounded to the nearest single
//   (ties to even); beyond the single range it is "Overflow", below it a tiny
//   or zero value.  A zero always reads +0, whatever its sign.
// - A text item that begins with a double quote runs to the next double quote
//   or end of data and is the characters between them, commas and line ends
//   included.  Any other text item runs to a comma, a line end or end of data,
//   without its leading blanks, tabs and line feeds and its trailing blanks; a
//   lone line feed inside it is dropped together with a carriage return right
//   after it, and the item goes on with the next line.
// - With LineEnds::kLf (opt-in) every line feed that no carriage return
//   precedes is read as a carriage return and line feed: a file with Unix
//   line ends reads as its CR LF twin, and a CR LF file as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "base/numerics.h"

namespace cutbox {

// Which line ends the reader takes: the format's own, or a lone line feed too.
enum class LineEnds : std::uint8_t { kCrLf, kLf };

// The problem path that stands for standard input, for the program's run.
inline constexpr std::string_view kStandardInputName = "-";

class ProblemFile {
 public:
  // Bytes asked of the operating system per read.
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // Bytes of a text item's value that read_text() gives; the rest of the item
  // is read past all the same, so the next item begins where it always does.
  static constexpr std::size_t kKeptText = 64 * 1024;

  ProblemFile() = default;  // not open
  ~ProblemFile();
  // A moved-from reader may only be destroyed or assigned to.
  ProblemFile(ProblemFile&& other) noexcept = default;
  ProblemFile& operator=(ProblemFile&& other) noexcept = default;
  ProblemFile(const ProblemFile&) = delete;
  ProblemFile& operator=(const ProblemFile&) = delete;

  // Opens the file for reading (closing any file open before).  Failures are
  // the fatal stop: "File not found" when the file does not exist, "Path not
  // found" when a directory of the path does not, "Permission denied" when the
  // system refuses access, "Path/File access error" otherwise (for example a
  // directory in place of the file, or a device).  A FIFO without a writer
  // opens and reads as empty; opening never waits.
  void open(const std::string& path, LineEnds ends = LineEnds::kCrLf);
  // The same checks and reading on a copy of standard input's descriptor
  // (a terminal is refused as a device is).
  void open_standard_input(LineEnds ends = LineEnds::kCrLf);

  // A reader over bytes in memory, as if they were the whole file.
  static ProblemFile from_bytes(std::string bytes, LineEnds ends = LineEnds::kCrLf);

  // The next text item's value, its first kKeptText bytes when it is longer.
  // "Input past end of file" when the data ends before the item; "Path/File
  // access error" when reading fails or the file is not open.
  std::string read_text();

  // The next number item rounded to single.  Fatal stops as read_text(), and
  // "Overflow" for a magnitude beyond the single range.
  single read_number();
  // read_number() for a number that should have its line to itself (the
  // count): when the line goes on after it, the line is remembered
  // (words_after_number_line()).  The reading is the same.
  single read_lone_number();

  // Releases the file; reading afterwards is "Path/File access error".  Safe
  // to call when not open.
  void close();
  bool is_open() const { return open_; }

  // The system's reason for the last failure to open or read ("No such file
  // or directory"); empty when none.
  const std::string& failure() const { return failure_; }
  // The data looked at so far holds a line feed but no carriage return: a
  // file with Unix line ends, whose lines this reader does not end.
  bool line_feeds_only() const { return saw_line_feed_ && !saw_carriage_return_; }
  // The first line (counted from 1, at every CR LF, CR or LF) where a tab
  // stood between two characters of a number item, which it joins ("1<TAB>0"
  // reads 10); 0 when none.
  long tab_in_number_line() const { return tab_in_number_line_; }
  // The first line where read_lone_number() found more after its number; 0
  // when none.
  long words_after_number_line() const { return words_after_number_line_; }

 private:
  static constexpr int kEndOfData = -1;

  // The next character of data (NULs dropped), or kEndOfData; skip() consumes it.
  int peek();
  // Lines are counted where a reader consumes a carriage return or a line
  // feed, not here: skip() is the loop of every long comment.
  void skip() { ++pos_; }
  bool refill();
  void start_reading();
  void adopt(FileDescriptor fd, LineEnds ends);
  void add_carriage_returns(std::string& bytes);
  void begin_item();
  void end_item();
  std::string read_quoted();
  std::string read_unquoted();

  FileDescriptor fd_;
  bool open_ = false;
  bool regular_ = false;     // a regular file, whose holes can be skipped
  bool source_done_ = true;  // no more blocks to ask for
  std::string buffer_;
  std::size_t pos_ = 0;
  std::string failure_;
  bool saw_line_feed_ = false;
  bool saw_carriage_return_ = false;
  LineEnds ends_ = LineEnds::kCrLf;
  char last_byte_ = 0;  // the last byte of data before the block, NULs aside (LineEnds::kLf)
  long line_ = 1;       // at every CR LF, lone CR and lone LF consumed
  bool item_ended_line_ = true;
  long tab_in_number_line_ = 0;
  long words_after_number_line_ = 0;
  long item_line_ = 1;  // where the last item began
};

// N, M and each line number J from the single TEMP read for them: TEMP plus the
// single 0.1 formed exactly, rounded to the nearest 16-bit integer, an exact
// half to the even one.  "Overflow" outside -32768..32767.
std::int16_t round_count(single TEMP);

}  // namespace cutbox
