#include "app/json_result.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "driver/output_open.h"
#include "func/objective.h"
#include "search/vertex_enumeration.h"

namespace cutbox {
namespace {

// The length of the well-formed UTF-8 sequence that `text` starts with
// (U+0000 to U+10FFFF, no surrogate, no overlong form); 0 when it starts
// with none.
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // the surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// A JSON string.  Names and texts come from the file system and from a
// library as bytes: each byte that is not part of a well-formed UTF-8
// sequence becomes U+FFFD, so that the file is always valid UTF-8.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const std::size_t length = utf8_length(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
      text.remove_prefix(1);
      continue;
    }
    if (length > 1) {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    const char c = text.front();
    text.remove_prefix(1);
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// The shortest text that reads back as the same single ("0.01", "90.71336",
// "1e+38"); a single that is not finite cannot occur, and would be null.
void append_number(std::string& out, single value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void append_count(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void append_vector(std::string& out, SingleView v, int count) {
  out += '[';
  for (int i = 1; i <= count; ++i) {
    if (i > 1) out += ", ";
    append_number(out, v(i));
  }
  out += ']';
}

// Members of an object, one per line, indented by two blanks per level.
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, int depth) : out_(out), depth_(depth) { out_ += '{'; }

  std::string& key(std::string_view name) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    // NOLINTNEXTLINE(bugprone-misplaced-widening-cast): a depth of a few levels
    out_.append(static_cast<std::size_t>(2 * (depth_ + 1)), ' ');
    append_string(out_, name);
    out_ += ": ";
    return out_;
  }
  void string(std::string_view name, std::string_view value) { append_string(key(name), value); }
  void null(std::string_view name) { key(name) += "null"; }
  void number(std::string_view name, single value) { append_number(key(name), value); }
  void count(std::string_view name, std::uint64_t value) { append_count(key(name), value); }
  void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }

  void close() {
    out_ += '\n';
    // NOLINTNEXTLINE(bugprone-misplaced-widening-cast): a depth of a few levels
    out_.append(static_cast<std::size_t>(2 * depth_), ' ');
    out_ += '}';
  }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

std::string_view verdict_text(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::kNotRun: return "not run";
    case CheckVerdict::kSkipped: return "skipped";
    case CheckVerdict::kInterrupted: return "interrupted";
    case CheckVerdict::kNoVertex: return "no vertex";
    case CheckVerdict::kAnswerIsBestVertex: return "answer is the best vertex";
    case CheckVerdict::kAnswerAsGood: return "answer as good as the best vertex";
    case CheckVerdict::kVertexBetter: return "best vertex is better";
    case CheckVerdict::kAnswerBetter: return "answer is better";
  }
  return "not run";
}

// The objective the program was built with, when the run used it.
void write_built_in_objective(ObjectWriter& top, const RunSummary& s) {
  if (!s.objective_path.empty()) return top.null("built_in_objective");
  const LinkedObjective linked = linked_objective();
  ObjectWriter o(top.key("built_in_objective"), 1);
  o.string("name", linked.name);
  o.string("form", linked.form);
  o.close();
}

void write_objective(ObjectWriter& top, const RunSummary& s) {
  if (s.objective_path.empty()) return top.string("objective", "built-in");
  std::string& out = top.key("objective");
  ObjectWriter o(out, 1);
  if (s.objective_name.empty()) {
    o.null("name");
  } else {
    o.string("name", s.objective_name);
  }
  o.string("path", s.objective_path);
  o.close();
}

void write_problem(ObjectWriter& top, const RunSummary& s) {
  if (!s.problem_read) return top.null("problem");
  std::string& out = top.key("problem");
  ObjectWriter p(out, 1);
  const ProblemAsRead& q = s.problem;
  p.count("M", static_cast<std::uint64_t>(q.M));
  append_vector(p.key("XMIN"), q.XMIN, q.M);
  append_vector(p.key("XMAX"), q.XMAX, q.M);
  append_vector(p.key("K"), q.K, q.M);
  p.number("A", q.A);
  p.number("DELTA1", q.DELTA1);
  p.number("DELTA_FUNC", q.DELTA_FUNC);
  p.number("DELTA2", q.DELTA2);
  p.close();
}

void write_answer(ObjectWriter& top, const RunSummary& s) {
  if (!s.has_result) return top.null("result");
  std::string& out = top.key("result");
  ObjectWriter r(out, 1);
  append_vector(r.key("X"), s.XOPT, s.problem.M);
  r.number("FUNC_VALUE", s.FUNC_VALUE);
  r.count("basis", static_cast<std::uint64_t>(s.OPT_BASIS));
  const AnswerAccuracy& a = s.accuracy;
  r.number("balance_residual", a.balance_residual);
  r.boolean("off_balance", a.off_balance);
  if (a.out_of_bounds()) {
    r.count("bound_variable", static_cast<std::uint64_t>(a.bound_variable));
    r.number("violated_bound", a.violated_bound);
    r.number("bound_excess", a.bound_excess);
  } else {
    r.null("bound_variable");
    r.null("violated_bound");
    r.null("bound_excess");
  }
  r.close();
}

void write_statistics(ObjectWriter& top, const RunSummary& s) {
  std::string& out = top.key("statistics");
  ObjectWriter t(out, 1);
  if (s.exact) {
    t.null("recursions");
    t.null("depth");
    t.null("support_failures");
    t.count("vertices", s.vertices);
    if (s.problem.M <= kMostCountedVariables)
      t.count("candidates", s.candidates);
    else
      t.null("candidates");  // past 64 bits
  } else {
    t.number("recursions", s.RECURSIONS);
    t.number("depth", s.DEPTH);
    t.number("support_failures", s.SUPPORT_FAILURES);
    t.null("vertices");
    t.null("candidates");
  }
  t.count("evaluations", s.evaluations);
  t.close();
}

void write_checkpoint(ObjectWriter& top, const RunSummary& s) {
  if (s.checkpoint_path.empty()) return top.null("checkpoint");
  std::string& out = top.key("checkpoint");
  ObjectWriter w(out, 1);
  w.string("file", s.checkpoint_path);
  w.boolean("resumed", s.resumed);
  w.count("candidates_before", s.candidates_before);
  w.close();
}

// The bounded search's proof, when it gave the exact mode's answer.
void write_bounded_search(ObjectWriter& top, const RunSummary& s) {
  const BoundedSearchFigures& b = s.bounded;
  if (!b.ran) return top.null("bounded_search");
  std::string& out = top.key("bounded_search");
  ObjectWriter w(out, 1);
  w.string("proof", b.complete ? "complete" : "stopped");
  w.count("nodes", b.nodes);
  w.number("bound", b.bound);
  w.number("margin", b.margin);
  w.number("gap", b.gap);
  w.close();
}

void write_check(ObjectWriter& top, const RunSummary& s) {
  const VertexCheck& c = s.check;
  if (c.verdict == CheckVerdict::kNotRun) return top.null("check");
  std::string& out = top.key("check");
  ObjectWriter w(out, 1);
  w.string("verdict", verdict_text(c.verdict));
  const bool valued = c.verdict == CheckVerdict::kAnswerIsBestVertex || c.verdict == CheckVerdict::kAnswerAsGood ||
                      c.verdict == CheckVerdict::kVertexBetter || c.verdict == CheckVerdict::kAnswerBetter;
  if (valued) {
    w.number("best_vertex_value", c.best_vertex_value);
  } else {
    w.null("best_vertex_value");
  }
  if (c.verdict == CheckVerdict::kVertexBetter || c.verdict == CheckVerdict::kAnswerBetter) {
    w.number("difference", c.DIFFERENCE);
  } else if (valued) {
    w.number("difference", 0);
  } else {
    w.null("difference");
  }
  if (c.verdict == CheckVerdict::kVertexBetter) {
    append_vector(w.key("best_vertex_x"), c.best_vertex, c.M);
  } else {
    w.null("best_vertex_x");
  }
  w.count("vertices", c.vertices);
  w.count("candidates", c.candidates);
  w.close();
}

void write_convexity(ObjectWriter& top, const RunSummary& s) {
  const ConvexityCheck& c = s.convexity;
  if (c.abandoned) return top.string("convexity", "abandoned");
  if (!c.ran) return top.null("convexity");
  std::string& out = top.key("convexity");
  ObjectWriter w(out, 1);
  w.boolean("convex", c.convex());
  w.count("pairs", c.pairs);
  w.count("failed_pairs", c.failed_pairs);
  w.number("worst_violation", c.worst_violation);
  w.number("best_sample_value", c.best_sample_value);
  append_vector(w.key("best_sample_x"), c.best_sample_x, s.problem.M);
  w.boolean("sample_better", c.sample_better);
  w.count("evaluations", c.evaluations);
  w.close();
}

}  // namespace

std::string json_result(const RunSummary& s) {
  std::string out;
  ObjectWriter top(out, 0);
  top.string("program", "cutbox");
  top.string("version", s.version);
  top.string("mode", s.exact ? "exact" : "search");
  write_objective(top, s);
  write_built_in_objective(top, s);
  top.string("outcome", outcome_row(s.outcome).json);
  if (s.outcome == RunOutcome::kInterrupted) {
    top.string("interruption", s.interruption == StopCause::kTimeLimit    ? "time limit"
                               : s.interruption == StopCause::kDepthLimit ? "deepest level"
                                                                          : "signal");
  } else {
    top.null("interruption");
  }
  if (s.outcome == RunOutcome::kFatalStop || s.outcome == RunOutcome::kRejected) {
    top.string("message", s.message);
    top.string("module", s.module);
  } else {
    top.null("message");
    top.null("module");
  }
  top.string("started", s.STARTED_TEXT);
  top.string("finished", s.FINISHED_TEXT);
  top.string("started_iso", s.started_iso);
  top.string("finished_iso", s.finished_iso);
  write_problem(top, s);
  write_answer(top, s);
  write_statistics(top, s);
  write_checkpoint(top, s);
  write_bounded_search(top, s);
  write_check(top, s);
  write_convexity(top, s);
  std::string& warnings = top.key("warnings");
  warnings += '[';
  for (std::size_t i = 0; i < s.warnings.size(); ++i) {
    if (i > 0) warnings += ", ";
    append_string(warnings, s.warnings[i]);
  }
  warnings += ']';
  std::string& notes = top.key("notes");
  notes += '[';
  for (std::size_t i = 0; i < s.notes.size(); ++i) {
    if (i > 0) notes += ", ";
    append_string(notes, s.notes[i]);
  }
  notes += ']';
  top.close();
  out += '\n';
  return out;
}

namespace {

// The file a name stands for, its links followed, so that the rename
// replaces the file rather than a link to it; a name that does not exist
// stays as it is.
std::string followed(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// Creates a file of its own beside `target`, ".NAME.PID.partial" (with a
// number added while that is taken); not open, with errno, on failure.
FileDescriptor create_beside(const std::string& target, std::string& name) {
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  // Short enough for a file name however long the target's is.
  const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
  const std::string stem = folder + "." + base + "." + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + (attempt > 0 ? "-" + std::to_string(attempt) : "") + ".partial";
    FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.is_open() || errno != EEXIST) return fd;
  }
  return FileDescriptor();
}

bool failed(std::string& reason, int error) {
  reason = std::strerror(error);
  return false;
}

}  // namespace

bool JsonFile::create(const std::string& path, std::string& reason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A pipe or a device cannot be replaced: it is written directly (and a
    // directory fails to open here).
    OutputOpening opened = open_output(path);
    if (!opened.fd.is_open()) return failed(reason, opened.error);
    file_ = std::move(opened.fd);
    fd_ = file_.get();
    return true;
  }
  target_ = followed(path);
  std::string probe;
  if (!create_beside(target_, probe).is_open()) {
    target_.clear();
    return failed(reason, errno);
  }
  ::unlink(probe.c_str());
  return true;
}

bool JsonFile::write_and_close(const std::string& text, std::string& reason) {
  if (target_.empty()) {
    if (fd_ < 0) {
      reason = "the file is not open";
      return false;
    }
    const WriteOutcome outcome = write_all(fd_, text);
    bool ok = outcome.whole() || failed(reason, outcome.error);
    if (const int error = file_.close(); error != 0 && ok) ok = failed(reason, error);
    fd_ = -1;
    return ok;
  }
  std::string partial;
  FileDescriptor file = create_beside(target_, partial);
  if (!file.is_open()) return failed(reason, errno);
  const WriteOutcome outcome = write_all(file.get(), text);
  bool ok = outcome.whole() || failed(reason, outcome.error);
  // The file that replaces an earlier one keeps its permissions.
  struct stat st {};
  if (ok && ::stat(target_.c_str(), &st) == 0 && ::fchmod(file.get(), st.st_mode & 07777) != 0)
    ok = failed(reason, errno);
  // On the disk before its name, so that a crash leaves the old file or the whole new one.
  if (ok && ::fsync(file.get()) != 0) ok = failed(reason, errno);
  if (const int error = file.close(); error != 0 && ok) ok = failed(reason, error);
  if (ok && ::rename(partial.c_str(), target_.c_str()) != 0) ok = failed(reason, errno);
  if (!ok) ::unlink(partial.c_str());
  target_.clear();
  return ok;
}

}  // namespace cutbox
