/*
 * Saves an exact run's progress as a text file and reads it back. Writing turns a Checkpoint into
 * "key value" lines closed by a SHA-256 line, puts them in a part file and renames that over the
 * real one. Reading goes the other way: size, first line, format and digest are checked before a
 * FieldReader takes the fields in the order they were written, so the writer and the parser must
 * change together. A reading ends as read, missing or refused with a reason; whether the
 * checkpoint belongs to the problem and objective at hand is a separate comparison of identities.
 */
#include "checkpoint/checkpoint_file.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_descriptor.h"
#include "base/notes.h"
#include "checkpoint/sha256.h"

namespace cutbox {
namespace {

// The first line names the file and its format; a new layout of the fields
// gets a new number.
constexpr std::string_view kMagic = "cutbox checkpoint ";
constexpr int kFormat = 1;
// The last line: the digest of everything before it.
constexpr std::string_view kDigestKey = "sha256 ";
// Key, 64 hex digits and the line end: 7 + 64 + 1 = 72 bytes. The fixed length lets the parser
// find the digest by counting back from the end of the file.
constexpr std::size_t kDigestLine = kDigestKey.size() + 64 + 1;
// Far beyond any checkpoint (its spans number a few per stop): a larger file
// is not read into memory.
constexpr off_t kLargestFile = off_t{64} << 20;

// Fills from the last digit backwards, padding with zeros and dropping whatever exceeds `digits`:
// 10 in 2 digits gives "0a".
std::string hex_of(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
  return text;
}

// The bit pattern rather than a decimal, so a value comes back exactly, the sign of zero and NaNs
// included: 1.0 is "3f800000".
std::string bits_of(single value) { return hex_of(std::bit_cast<std::uint32_t>(value), 8); }

// A text value on one line: every byte outside the printable ASCII, the
// blank and '%' become %XX, so a path may hold any bytes.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // '%' itself is escaped so that decoding is unambiguous: "a b%" becomes "a%20b%25".
    if (byte <= 0x20 || byte >= 0x7f || ch == '%') {
      out += '%';
      out += hex_of(byte, 2);
    } else {
      out += ch;
    }
  }
  return out;
}

// Lower case only, as hex_of writes it; `value` is left alone on failure.
bool hex_digit(char ch, unsigned& value) {
  if (ch >= '0' && ch <= '9') {
    value = static_cast<unsigned>(ch - '0');
  } else if (ch >= 'a' && ch <= 'f') {
    value = static_cast<unsigned>(ch - 'a' + 10);
  } else {
    return false;
  }
  return true;
}

// The fields one line at a time, each "key value"; any step that does not
// find what the format puts there fails the whole parse.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : rest_(text) {}

  // Takes the next line whatever its key, so a failed call cannot be retried with another key. The
  // value may be empty, but the blank after the key must be there.
  bool line(std::string_view key, std::string_view& value) {
    const std::size_t end = rest_.find('\n');
    // A last line without its line end counts as missing.
    if (end == std::string_view::npos) return false;
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    if (line.size() < key.size() + 1 || line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
    value = line.substr(key.size() + 1);
    return true;
  }

  // Undoes escaped(). `out` may hold a partial value when this returns false.
  bool text(std::string_view key, std::string& out) {
    std::string_view value;
    if (!line(key, value)) return false;
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char ch = value[i];
      if (ch == '%') {
        unsigned high = 0, low = 0;
        // Both digits must lie within the value: in "%41" the '%' is at 0 and 0 + 2 < 3, while
        // "%4" is refused.
        if (i + 2 >= value.size()) return false;
        if (!hex_digit(value[i + 1], high) || !hex_digit(value[i + 2], low)) return false;
        out += static_cast<char>(high << 4 | low);
        // Skips the two digits; the loop's own step skips the '%'.
        i += 2;
      } else if (static_cast<unsigned char>(ch) <= 0x20 || static_cast<unsigned char>(ch) >= 0x7f) {
        // The writer would have escaped this byte, so a raw one cannot come from it.
        return false;
      } else {
        out += ch;
      }
    }
    return true;
  }

  template <class T>
  bool number(std::string_view key, T& out) {
    std::string_view value;
    return line(key, value) && whole_number(value, out);
  }

  bool empty() const { return rest_.empty(); }

  template <class T>
  static bool whole_number(std::string_view value, T& out, int base = 10) {
    // One spelling per number, the one std::to_string gives: "0" and "12" pass, "+1", "-1" and
    // "012" do not.
    if (value.empty() || value[0] == '+' || value[0] == '-' || (value.size() > 1 && value[0] == '0')) return false;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out, base);
    // A value too large for T sets the error, and trailing characters, as in "12x", leave `end`
    // short of the end.
    return error == std::errc{} && end == value.data() + value.size();
  }

 private:
  // The unread text, starting at a line. It is a view, as are the values line() hands out, so the
  // text must outlive both.
  std::string_view rest_;
};

// Inverse of bits_of: exactly 8 digits, shifted in from the highest. `out` is set only on success.
bool single_of(std::string_view hex, single& out) {
  std::uint32_t bits = 0;
  if (hex.size() != 8) return false;
  for (const char ch : hex) {
    unsigned digit = 0;
    if (!hex_digit(ch, digit)) return false;
    bits = bits << 4 | digit;
  }
  out = std::bit_cast<single>(bits);
  return true;
}

// The refusal for one of the notes that end "the checkpoint 'FILE' ".
CheckpointReading refused(Note reason, std::initializer_list<std::string_view> values = {}) {
  CheckpointReading reading;
  reading.status = CheckpointReading::Status::kRefused;
  reading.reason = note_text(reason, values);
  return reading;
}

// The fields between the first line and the digest, the digest already
// found right.
CheckpointReading parse_fields(std::string_view body, const std::string& version) {
  FieldReader r(body);
  Checkpoint c;
  if (!r.text("version", c.identity.version)) return refused(Note::kCheckpointDamaged);
  // Compared before the other fields are read, so a file of another version is refused for that
  // and not as damaged.
  if (c.identity.version != version) return refused(Note::kCheckpointOtherVersion, {c.identity.version, version});
  int found = 0, basis = 0;
  std::string_view value_bits, point_bits;
  const bool read = r.text("problem", c.identity.problem) && r.text("objective-path", c.identity.objective_path) &&
                    r.text("objective-name", c.identity.objective_name) &&
                    r.text("objective-digest", c.identity.objective_digest) &&
                    r.text("built-in-objective", c.identity.built_in_objective) && r.number("variables", c.M) &&
                    r.number("units", c.units);
  // M is bounded here, before it sets the number of point values read below and the range allowed
  // for the basis.
  if (!read || c.M < 1 || c.M > kMaxExactVariables) return refused(Note::kCheckpointDamaged);
  std::size_t spans = 0;
  if (!r.number("done", spans)) return refused(Note::kCheckpointDamaged);
  // The count comes from the file, so nothing is reserved for it; a count that is too high fails
  // at the first line that is not a span.
  for (std::size_t s = 0; s < spans; ++s) {
    std::string_view value;
    if (!r.line("span", value)) return refused(Note::kCheckpointDamaged);
    const std::size_t blank = value.find(' ');
    UnitSpan span;
    if (blank == std::string_view::npos || !FieldReader::whole_number(value.substr(0, blank), span.begin) ||
        !FieldReader::whole_number(value.substr(blank + 1), span.end))
      return refused(Note::kCheckpointDamaged);
    c.done.push_back(span);
  }
  // The spans are checked as a set against the unit count once all are in.
  if (!UnitSpans::well_formed(c.done, c.units)) return refused(Note::kCheckpointDamaged);
  BestVertex& t = c.tally;
  if (!r.number("found", found) || found > 1 || !r.line("value", value_bits) || !single_of(value_bits, t.value) ||
      !r.number("index", t.index) || !r.number("basis", basis) || !r.line("point", point_bits))
    return refused(Note::kCheckpointDamaged);
  t.found = found == 1;
  // With a vertex found, the basis is a variable from 1 to M and the index lies below the
  // candidate count; with none found, the basis must be 0.
  if (t.found ? (basis < 1 || basis > c.M || t.index >= candidate_count(c.M)) : basis != 0)
    return refused(Note::kCheckpointDamaged);
  t.basis = static_cast<std::int16_t>(basis);
  // M groups of 8 digits with one blank between them, so M = 2 takes 17 characters. line() has
  // already removed the blank after the key.
  for (int i = 1; i <= c.M; ++i) {
    if (point_bits.size() < 8 || !single_of(point_bits.substr(0, 8), t.point(i)))
      return refused(Note::kCheckpointDamaged);
    point_bits.remove_prefix(8);
    if (i < c.M) {
      if (point_bits.empty() || point_bits[0] != ' ') return refused(Note::kCheckpointDamaged);
      point_bits.remove_prefix(1);
    }
  }
  // Leftover point digits, or a line after "candidates", refuse the file as well.
  if (!point_bits.empty() || !r.number("vertices", t.vertices) || !r.number("candidates", t.candidates) || !r.empty())
    return refused(Note::kCheckpointDamaged);
  CheckpointReading reading;
  reading.status = CheckpointReading::Status::kRead;
  reading.checkpoint = std::move(c);
  return reading;
}

// In the same folder as the target, so the rename stays within one file system and replaces the
// file in one step.
std::string part_path(const std::string& path) { return path + ".part"; }

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives the current folder.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Every byte of the file at `fd` onto `digest` or `text`; 0, or the
// system's error.
template <class Take>
int read_whole(int fd, Take take) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read_some(fd, buffer, sizeof buffer);
    if (n < 0) return errno;
    if (n == 0) return 0;
    // A `take` that returns false ends the reading with 0, as the end of the file does; the caller
    // has to tell the two apart itself.
    if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) return 0;
  }
}

}  // namespace

// The tally's value is compared by bits, so a NaN equals itself and 0 differs from -0.
bool Checkpoint::operator==(const Checkpoint& other) const {
  const auto same_tally = [](const BestVertex& a, const BestVertex& b) {
    return a.found == b.found && std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value) &&
           a.point == b.point && a.basis == b.basis && a.index == b.index && a.vertices == b.vertices &&
           a.candidates == b.candidates;
  };
  return identity == other.identity && M == other.M && units == other.units && done == other.done &&
         same_tally(tally, other.tally);
}

// Hashes M, each variable's bounds and K, then the four settings, as bits: a change of one bit in
// any of them makes it another problem. Changing this text would disown the checkpoints already
// written.
std::string problem_digest(std::int16_t M, SingleView XMIN, SingleView XMAX, SingleView K, single A, single DELTA1,
                           single DELTA_FUNC, single DELTA2) {
  std::string text = std::to_string(M);
  for (int i = 1; i <= M; ++i) text += ' ' + bits_of(XMIN(i)) + ' ' + bits_of(XMAX(i)) + ' ' + bits_of(K(i));
  for (const single value : {A, DELTA1, DELTA_FUNC, DELTA2}) text += ' ' + bits_of(value);
  return sha256_hex(text);
}

// An empty result means failure, with the system's message in `error`; on success `error` is not
// touched.
std::string file_digest(const std::string& path, std::string& error) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) {
    error = std::strerror(errno);
    return {};
  }
  Sha256 digest;
  const int failed = read_whole(fd.get(), [&](std::string_view bytes) {
    digest.add(bytes);
    return true;
  });
  if (failed != 0) {
    error = std::strerror(failed);
    return {};
  }
  return digest.hex();
}

// The order of the lines is the one parse_fields expects, and the same Checkpoint gives the same
// bytes.
std::string checkpoint_text(const Checkpoint& c) {
  const CheckpointIdentity& id = c.identity;
  std::string text = std::string(kMagic) + std::to_string(kFormat) + '\n';
  text += "version " + escaped(id.version) + '\n';
  text += "problem " + escaped(id.problem) + '\n';
  text += "objective-path " + escaped(id.objective_path) + '\n';
  text += "objective-name " + escaped(id.objective_name) + '\n';
  text += "objective-digest " + escaped(id.objective_digest) + '\n';
  text += "built-in-objective " + escaped(id.built_in_objective) + '\n';
  text += "variables " + std::to_string(c.M) + '\n';
  text += "units " + std::to_string(c.units) + '\n';
  // The count goes ahead of the spans so that the reader knows how many lines to take.
  text += "done " + std::to_string(c.done.size()) + '\n';
  for (const UnitSpan& span : c.done)
    text += "span " + std::to_string(span.begin) + ' ' + std::to_string(span.end) + '\n';
  const BestVertex& t = c.tally;
  text += "found " + std::to_string(t.found ? 1 : 0) + '\n';
  text += "value " + bits_of(t.value) + '\n';
  text += "index " + std::to_string(t.index) + '\n';
  text += "basis " + std::to_string(t.basis) + '\n';
  text += "point";
  for (int i = 1; i <= c.M; ++i) text += ' ' + bits_of(t.point(i));
  text += '\n';
  text += "vertices " + std::to_string(t.vertices) + '\n';
  text += "candidates " + std::to_string(t.candidates) + '\n';
  // The digest is taken before the line is appended, so it covers everything up to and including
  // the previous line end.
  text += std::string(kDigestKey) + sha256_hex(text) + '\n';
  return text;
}

// The checks run from the outside in, so that the refusal names the broadest cause: not a
// checkpoint, another format, cut short or altered, and only then the fields.
CheckpointReading parse_checkpoint(const std::string& text, const std::string& version) {
  const std::string_view all(text);
  const std::size_t first_end = all.find('\n');
  const std::string_view first = all.substr(0, first_end);
  if (first.substr(0, kMagic.size()) != kMagic) {
    // A file cut inside its first line is torn, not foreign.
    const bool torn_magic = first_end == std::string_view::npos && kMagic.substr(0, all.size()) == all;
    return refused(torn_magic ? Note::kCheckpointCutShort : Note::kCheckpointForeign);
  }
  // The name is whole here, but the line stops before its end, as in "cutbox checkpoint 1" with no
  // line end.
  if (first_end == std::string_view::npos) return refused(Note::kCheckpointCutShort);
  int format = 0;
  if (!FieldReader::whole_number(first.substr(kMagic.size()), format)) return refused(Note::kCheckpointForeign);
  // Tested ahead of the digest, since another format need not end in the same kind of line.
  if (format != kFormat)
    return refused(Note::kCheckpointOtherFormat, {std::to_string(format), std::to_string(kFormat)});
  // The digest line closes the file; anything cut off or changed before it
  // fails the comparison.
  if (all.size() < first_end + 1 + kDigestLine || all.back() != '\n') return refused(Note::kCheckpointCutShort);
  // The size test above puts this at or after the start of the second line, so the byte before it
  // exists and the body's length below cannot go negative.
  const std::size_t digest_at = all.size() - kDigestLine;
  if (all[digest_at - 1] != '\n' || all.substr(digest_at, kDigestKey.size()) != kDigestKey ||
      all.substr(digest_at + kDigestKey.size(), 64) != sha256_hex(all.substr(0, digest_at)))
    return refused(Note::kCheckpointCutShort);
  return parse_fields(all.substr(first_end + 1, digest_at - first_end - 1), version);
}

CheckpointReading read_checkpoint(const std::string& path, const std::string& version) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) {
    // No file is a state of its own and not a refusal, so the caller can tell a fresh start from a
    // checkpoint it cannot use.
    if (errno == ENOENT) {
      CheckpointReading reading;
      reading.status = CheckpointReading::Status::kMissing;
      return reading;
    }
    return refused(Note::kCheckpointUnreadable, {std::strerror(errno)});
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestFile)
    return refused(Note::kCheckpointForeign);
  std::string text;
  const int failed = read_whole(fd.get(), [&](std::string_view bytes) {
    text += bytes;
    // The size is tested again while reading, as the file may grow after fstat.
    return static_cast<off_t>(text.size()) <= kLargestFile;
  });
  if (failed != 0) return refused(Note::kCheckpointUnreadable, {std::strerror(failed)});
  // read_whole reports 0 when stopped by the limit, so that case is caught here.
  if (static_cast<off_t>(text.size()) > kLargestFile) return refused(Note::kCheckpointForeign);
  return parse_checkpoint(text, version);
}

// An empty string means that the identities match. The version comes first, then the problem, then
// the four objective fields, which share one reason.
std::string identity_refusal(const CheckpointIdentity& found, const CheckpointIdentity& expected) {
  if (found.version != expected.version)
    return note_text(Note::kCheckpointOtherVersion, {found.version, expected.version});
  if (found.problem != expected.problem) return note_text(Note::kCheckpointOtherProblem);
  if (found.objective_path != expected.objective_path || found.objective_name != expected.objective_name ||
      found.objective_digest != expected.objective_digest || found.built_in_objective != expected.built_in_objective)
    return note_text(Note::kCheckpointOtherObjective);
  return {};
}

// Returns 0 or the system's error. Until the rename, the previous checkpoint stays as it was.
int write_checkpoint(const std::string& path, const Checkpoint& checkpoint) {
  const std::string part = part_path(path);
  const std::string text = checkpoint_text(checkpoint);
  // A part left by a run that was killed is written over; a link in its
  // place is not followed.
  FileDescriptor fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.is_open()) return errno;
  int error = write_all(fd.get(), text).error;
  // The bytes must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  // Closed even after an error, but the first error is the one kept.
  const int closed = fd.close();
  if (error == 0) error = closed;
  if (error == 0 && ::rename(part.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(part.c_str());
    // The part file is removed, and the checkpoint under `path`, if there was one, is still the
    // old one.
    return error;
  }
  // The rename lasts once the folder is on the disk too.
  const FileDescriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // From here on an error no longer means that the old file stands: the new one is already in
  // place, but its name may not survive a crash.
  if (!folder.is_open()) return errno;
  // A file system that cannot flush a folder (EINVAL) has nothing to flush.
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

}  // namespace cutbox
