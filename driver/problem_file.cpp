// Problem file reader: items read character by character from blocks of the file.
#include "driver/problem_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/messages.h"

namespace cutbox {
namespace {

constexpr int kNul = 0;
constexpr int kControlZ = 26;

// The added 0.1 of the count rounding is the single-precision constant
// 0.100000001490116..., not the decimal tenth.
constexpr single kCountNudge = 0.1f;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// Value of c as a digit of base 16, or 16 when it is none.
unsigned hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 16;
}

// The text of one number item, fed one character at a time, kept as its
// significant digits and a power of ten so that an item of any length needs
// bounded memory.
class NumberText {
 public:
  void feed(char c);
  single value() const;

 private:
  // A halfway point between two adjacent singles has at most 112 significant
  // decimal digits (odd multiples of 2^-150 carry the 105 digits of 5^150), so
  // 200 digits plus a sticky non-zero digit for anything dropped after them
  // round exactly like the full text.
  static constexpr std::size_t kKeptDigits = 200;
  // Exponents beyond this overflow or vanish whatever the digits are; capping
  // keeps the arithmetic on them exact.
  static constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;
  // Powers of two beyond this overflow whatever the leading bits are.
  static constexpr int kShiftCap = 1024;

  enum class Part : std::uint8_t {
    kStart,
    kMantissa,
    kFraction,
    kExponentStart,
    kExponentSign,
    kExponent,
    kRadixStart,
    kRadixDigits,
    kStopped,
  };

  void add_digit(char c, bool before_point);
  void add_radix_digit(unsigned digit);
  single decimal_value() const;
  single radix_value() const;

  Part part_ = Part::kStart;
  bool negative_ = false;
  // Decimal: the value is 0.DIGITS times 10^(point_exponent_ +- exponent_).
  std::string digits_;
  bool dropped_nonzero_ = false;
  std::int64_t point_exponent_ = 0;
  bool exponent_negative_ = false;
  std::int64_t exponent_ = 0;
  // &H / &O: the value is radix_bits_ times 2^radix_shift_, the lowest bit
  // standing in for every non-zero bit dropped below the 64 kept.
  bool is_radix_ = false;
  unsigned radix_ = 8;
  unsigned radix_digit_bits_ = 3;
  std::uint64_t radix_bits_ = 0;
  int radix_shift_ = 0;
};

void NumberText::feed(char c) {
  switch (part_) {
    case Part::kStart:
      if (c == '&') {
        is_radix_ = true;
        part_ = Part::kRadixStart;
        return;
      }
      part_ = Part::kMantissa;
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        return;
      }
      [[fallthrough]];
    case Part::kMantissa:
      if (is_digit(c)) return add_digit(c, true);
      if (c == '.') {
        part_ = Part::kFraction;
        return;
      }
      if (is_exponent_letter(c)) {
        part_ = Part::kExponentStart;
        return;
      }
      break;
    case Part::kFraction:
      if (is_digit(c)) return add_digit(c, false);
      if (is_exponent_letter(c)) {
        part_ = Part::kExponentStart;
        return;
      }
      break;
    case Part::kExponentStart:
      if (c == '+' || c == '-') {
        exponent_negative_ = c == '-';
        part_ = Part::kExponentSign;
        return;
      }
      [[fallthrough]];
    case Part::kExponentSign:
    case Part::kExponent:
      if (is_digit(c)) {
        part_ = Part::kExponent;
        if (exponent_ < kExponentCap) exponent_ = exponent_ * 10 + (c - '0');
        return;
      }
      break;
    case Part::kRadixStart:
      part_ = Part::kRadixDigits;
      if (c == 'H' || c == 'h') {
        radix_ = 16;
        radix_digit_bits_ = 4;
        return;
      }
      if (c == 'O' || c == 'o') return;
      [[fallthrough]];
    case Part::kRadixDigits:
      if (const unsigned d = hex_digit_value(c); d < radix_) return add_radix_digit(d);
      break;
    case Part::kStopped: return;
  }
  part_ = Part::kStopped;
}

void NumberText::add_digit(char c, bool before_point) {
  if (digits_.empty() && c == '0') {
    if (!before_point) --point_exponent_;
    return;
  }
  if (before_point) ++point_exponent_;
  if (digits_.size() < kKeptDigits)
    digits_ += c;
  else if (c != '0')
    dropped_nonzero_ = true;
}

void NumberText::add_radix_digit(unsigned digit) {
  if (radix_bits_ == 0 && digit == 0) return;
  if ((radix_bits_ >> (64 - radix_digit_bits_)) == 0) {
    radix_bits_ = (radix_bits_ << radix_digit_bits_) | digit;
    return;
  }
  if (digit != 0) radix_bits_ |= 1;  // at least 61 bits kept: far below the rounding bit
  if (radix_shift_ < kShiftCap) radix_shift_ += static_cast<int>(radix_digit_bits_);
}

single NumberText::value() const {
  const single magnitude = is_radix_ ? radix_value() : decimal_value();
  if (magnitude == 0) return 0.0f;  // no negative zero
  return negative_ ? -magnitude : magnitude;
}

single NumberText::decimal_value() const {
  if (digits_.empty()) return 0.0f;
  const std::int64_t power = point_exponent_ + (exponent_negative_ ? -exponent_ : exponent_);
  // 0.DIGITS x 10^power lies in [10^(power-1), 10^power): above 10^40 is beyond
  // the largest single (3.4E38), below 10^-50 under half the smallest (1.4E-45).
  if (power > 40) fatal_stop(StopReason::kOverflow);
  if (power < -50) return 0.0f;
  // DIGITS as an integer and a power of ten: no decimal point, so the locale
  // cannot change the conversion; strtof rounds the exact value to nearest.
  std::string text = digits_;
  if (dropped_nonzero_) text += '1';
  const auto length = static_cast<std::int64_t>(text.size());
  text += 'e';
  text += std::to_string(power - length);
  const single v = std::strtof(text.c_str(), nullptr);
  if (std::isinf(v)) fatal_stop(StopReason::kOverflow);
  return v;
}

single NumberText::radix_value() const {
  if (radix_bits_ == 0) return 0.0f;
  if (radix_shift_ >= 128) fatal_stop(StopReason::kOverflow);
  // The conversion rounds the 64 kept bits once; the sticky lowest bit makes
  // that the rounding of the full value.  Scaling by 2^shift is then exact.
  const single v = std::ldexp(static_cast<single>(radix_bits_), radix_shift_);
  if (std::isinf(v)) fatal_stop(StopReason::kOverflow);
  return v;
}

// The directory part of a path, "." when it has none.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

StopReason open_failure(const std::string& path, int error) {
  switch (error) {
    case EACCES:
    case EPERM: return StopReason::kPermissionDenied;
    case ENOTDIR: return StopReason::kPathNotFound;
    case ENOENT: return is_directory(directory_of(path)) ? StopReason::kFileNotFound : StopReason::kPathNotFound;
    default: return StopReason::kPathFileAccessError;
  }
}

}  // namespace

ProblemFile::~ProblemFile() { close(); }

void ProblemFile::start_reading() {
  close();
  failure_.clear();
  saw_line_feed_ = saw_carriage_return_ = false;
  last_byte_ = 0;
  line_ = item_line_ = 1;
  item_ended_line_ = true;
  tab_in_number_line_ = words_after_number_line_ = 0;
}

void ProblemFile::open(const std::string& path, LineEnds ends) {
  start_reading();
  // Non-blocking only while opening: a FIFO without a writer must not hold
  // the run at the open.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.is_open()) {
    const int error = errno;
    failure_ = std::strerror(error);
    fatal_stop(open_failure(path, error));
  }
  adopt(std::move(fd), ends);
}

void ProblemFile::open_standard_input(LineEnds ends) {
  start_reading();
  FileDescriptor fd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!fd.is_open()) {
    failure_ = std::strerror(errno);
    fatal_stop(StopReason::kPathFileAccessError);
  }
  adopt(std::move(fd), ends);
}

void ProblemFile::adopt(FileDescriptor fd, LineEnds ends) {
  struct stat st {};
  // Only a file or a pipe has data that ends: a device such as /dev/zero
  // could feed NULs, which are dropped, for ever.
  if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
    failure_ = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a file or a pipe";
    fatal_stop(StopReason::kPathFileAccessError);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    failure_ = std::strerror(errno);
    fatal_stop(StopReason::kPathFileAccessError);
  }
  fd_ = std::move(fd);
  open_ = true;
  regular_ = S_ISREG(st.st_mode);
  source_done_ = false;
  ends_ = ends;
}

ProblemFile ProblemFile::from_bytes(std::string bytes, LineEnds ends) {
  ProblemFile file;
  file.ends_ = ends;
  file.add_carriage_returns(bytes);
  file.buffer_ = std::move(bytes);
  file.open_ = true;
  file.source_done_ = true;
  return file;
}

void ProblemFile::close() {
  fd_.reset();
  open_ = false;
  regular_ = false;
  source_done_ = true;
  buffer_.clear();
  buffer_.shrink_to_fit();
  pos_ = 0;
}

void ProblemFile::add_carriage_returns(std::string& bytes) {
  if (ends_ != LineEnds::kLf) return;
  std::string out;
  for (const char c : bytes) {
    if (c == '\n' && last_byte_ != '\r') out += '\r';
    out += c;
    if (c != kNul) last_byte_ = c;
  }
  bytes = std::move(out);
}

bool ProblemFile::refill() {
  if (source_done_) return false;
  // A hole of a sparse file reads as NULs, which are dropped: skip it, so
  // that a file of a terabyte of holes ends at once.  Where the file system
  // cannot tell, the position stays and the bytes are read.
  if (regular_) {
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at >= 0 && ::lseek(fd_.get(), at, SEEK_DATA) < 0 && errno == ENXIO) {
      source_done_ = true;
      buffer_.clear();
      pos_ = 0;
      return false;
    }
  }
  buffer_.resize(kBlockSize);
  const ssize_t got = read_some(fd_.get(), buffer_.data(), kBlockSize);
  if (got < 0) {
    failure_ = std::strerror(errno);
    fatal_stop(StopReason::kPathFileAccessError);
  }
  buffer_.resize(static_cast<std::size_t>(got));
  add_carriage_returns(buffer_);
  pos_ = 0;
  if (got == 0) source_done_ = true;
  return got > 0;
}

int ProblemFile::peek() {
  for (;;) {
    if (pos_ >= buffer_.size() && !refill()) return kEndOfData;
    const int c = static_cast<unsigned char>(buffer_[pos_]);
    if (c == kControlZ) return kEndOfData;  // stays in place: the data has ended for good
    if (c == '\n') saw_line_feed_ = true;
    if (c == '\r') saw_carriage_return_ = true;
    if (c != kNul) return c;
    ++pos_;
  }
}

void ProblemFile::begin_item() {
  if (!open_) fatal_stop(StopReason::kPathFileAccessError);
  while (peek() == ' ') skip();
  if (peek() == kEndOfData) fatal_stop(StopReason::kInputPastEndOfFile);
  item_line_ = line_;
}

void ProblemFile::end_item() {
  while (peek() == ' ') skip();
  const int c = peek();
  item_ended_line_ = c == '\r' || c == kEndOfData;
  if (c == ',') {
    skip();
  } else if (c == '\r') {
    skip();
    ++line_;
    if (peek() == '\n') skip();
  }
}

std::string ProblemFile::read_text() {
  begin_item();
  std::string value = peek() == '"' ? read_quoted() : read_unquoted();
  end_item();
  return value;
}

namespace {

// Appends `count` copies of c as far as the kept part of a text reaches.
void keep(std::string& value, std::size_t count, char c) {
  value.append(std::min(count, ProblemFile::kKeptText - std::min(value.size(), ProblemFile::kKeptText)), c);
}

}  // namespace

std::string ProblemFile::read_quoted() {
  skip();  // the opening quote
  std::string value;
  int previous = 0;
  for (int c = peek(); c != kEndOfData; c = peek()) {
    skip();
    if (c == '"') break;
    if (c == '\r' || (c == '\n' && previous != '\r')) ++line_;
    previous = c;
    keep(value, 1, static_cast<char>(c));
  }
  return value;
}

std::string ProblemFile::read_unquoted() {
  std::string value;
  bool begun = false;      // past the leading blanks, tabs and line feeds
  std::size_t blanks = 0;  // blanks since the last other character: kept only if another follows
  for (int c = peek(); c != kEndOfData && c != ',' && c != '\r'; c = peek()) {
    skip();
    if (c == '\n') {
      // A lone line feed joins the next line to this item; the carriage
      // return of a line feed, carriage return pair goes with it.
      ++line_;
      if (peek() == '\r') {
        skip();
        ++line_;
      }
      continue;
    }
    if (!begun && (c == ' ' || c == '\t')) continue;
    begun = true;
    if (c == ' ') {
      ++blanks;
      continue;
    }
    keep(value, blanks, ' ');
    blanks = 0;
    keep(value, 1, static_cast<char>(c));
  }
  return value;
}

single ProblemFile::read_number() {
  begin_item();
  NumberText number;
  bool begun = false;  // a character other than a tab or line feed seen
  bool tab = false;    // a tab since then
  for (int c = peek(); c != kEndOfData && c != ' ' && c != ',' && c != '\r'; c = peek()) {
    skip();
    if (c == '\n') {
      ++line_;
    } else if (c == '\t') {
      tab = begun;
    } else {
      if (!begun) item_line_ = line_;  // a line feed before the digits is on the line before
      if (tab && tab_in_number_line_ == 0) tab_in_number_line_ = item_line_;
      begun = true;
      number.feed(static_cast<char>(c));
    }
  }
  const single value = number.value();
  end_item();
  return value;
}

single ProblemFile::read_lone_number() {
  const single value = read_number();
  if (!item_ended_line_ && words_after_number_line_ == 0) words_after_number_line_ = item_line_;
  return value;
}

std::int16_t round_count(single TEMP) {
  // TEMP + 0.1 in ext is exact for every TEMP whose sum lies near a half
  // (|TEMP| below 2^16 needs at most 43 bits); only a far smaller or larger
  // TEMP is rounded, and the integer it gives (0, or the overflow) stays.
  return within_module(Module::kMain, [&] { return to_int16(wide(TEMP) + wide(kCountNudge)); });
}

}  // namespace cutbox
