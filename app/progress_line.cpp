// The progress line: the figures of the progress screen as a short text on
// standard error, throttled, and out of the way of the transcript.
#include "app/progress_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "driver/time_left_text.h"

namespace cutbox {
namespace {

// Turns the figures passed to a screen view into a short status text and hands it to a byte
// writer, while forwarding each call to the wrapped view. The figure callbacks store their values,
// and those for the level, the vertices and the bound go on to started and maybe_show, which apply
// the time limits and write what text builds. Calls that may put transcript output on the same
// terminal erase the standing line first. The end is final: once ended_ is set, later figures are
// still stored and forwarded but not shown.
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";

}  // namespace

// The start time is read through the member ticks_, as the parameter has been moved from, so
// ticks_ must stay declared before start_.
ProgressLine::ProgressLine(ScreenView& screen_view, ByteWriter writer, Setup setup, TickSource ticks)
    : screen_view_(screen_view),
      writer_(std::move(writer)),
      setup_(setup),
      ticks_(std::move(ticks)),
      start_(ticks_()) {}

// One kind of figure is chosen: the bound wins over the vertex count, and that over the explored
// share. The separator starts as a blank and becomes a comma after the first figure, so with no
// figures the elapsed time directly follows the prefix.
std::string ProgressLine::text() const {
  std::string line = "cutbox:";
  char figure[96];
  const char* separator = " ";
  if (has_bounded_) {
    std::snprintf(figure, sizeof figure, "%sbest %.7g, proven gap %.7g, %llu nodes", separator,
                  static_cast<double>(best_), static_cast<double>(gap_), static_cast<unsigned long long>(nodes_));
    line += figure;
    separator = ", ";
  } else if (has_vertices_) {
    // A total of zero gives 0% instead of a division by zero; 50 of 200 gives 25.0%.
    const double share = total_ > 0 ? 100.0 * static_cast<double>(done_) / static_cast<double>(total_) : 0.0;
    std::snprintf(figure, sizeof figure, "%s%llu of %llu vertex candidates (%.1f%%)", separator,
                  static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_), share);
    line += figure;
    separator = ", ";
    // The screen's words, in the line's lower case.
    std::string left = time_left_text(seconds_left_);
    for (char& c : left) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!left.empty()) line += separator + left;
  } else if (has_explored_) {
    std::snprintf(figure, sizeof figure, "%s%.4g%% explored, best %.7g", separator,
                  static_cast<double>(explored_percent_), static_cast<double>(criterion_));
    line += figure;
    separator = ", ";
  }
  if (has_level_ && !has_vertices_ && !has_bounded_) {
    std::snprintf(figure, sizeof figure, "%slevel %d", separator, static_cast<int>(level_));
    line += figure;
    separator = ", ";
  }
  line += separator;
  line += elapsed_text(std::chrono::duration_cast<std::chrono::seconds>(ticks_() - start_).count());
  return line;
}

void ProgressLine::started() {
  // A figure that arrives after the end must not make the line active again.
  if (!ended_) active_ = true;
  maybe_show();
}

void ProgressLine::maybe_show() {
  if (!active_ || ended_) return;
  const auto now = ticks_();
  if (now - start_ < kFirstShow) return;
  const auto interval = setup_.style == Style::kInPlace ? kInPlaceInterval : kPlainInterval;
  if (setup_.style == Style::kPlainLines && !shown_once_) {
    // The first plain line comes a whole interval after the start.
    if (now - start_ < kPlainInterval) return;
  } else if (shown_once_ && now - last_shown_ < interval) {
    return;
  }
  std::string line = text();
  if (setup_.style == Style::kPlainLines) {
    line += '\n';
  } else {
    // A line longer than the terminal would wrap, and the carriage return
    // would no longer reach its start.
    if (setup_.columns > 1 && line.size() >= static_cast<std::size_t>(setup_.columns))
      line.resize(static_cast<std::size_t>(setup_.columns - 1));
    // Measured before the erase sequence and the carriage return are added, so that it counts only
    // visible characters.
    const std::size_t length = line.size();
    if (setup_.erase_sequence)
      line += kEraseToEndOfLine;
    else if (shown_length_ > length)
      line.append(shown_length_ - length, ' ');
    line.insert(0, 1, '\r');
    // The larger length is kept because blanks may have been written up to it. After 60
    // characters, a text of 50 gets 10 blanks and the stored length stays 60.
    shown_length_ = std::max(length, shown_length_);
  }
  writer_(line);
  shown_once_ = true;
  last_shown_ = now;
}

// Does nothing for plain lines or when no line stands, so callers need not check. Without the
// erase sequence, blanks cover the old text and a second carriage return brings the cursor back to
// the row's start.
void ProgressLine::erase() {
  if (setup_.style != Style::kInPlace || shown_length_ == 0) return;
  std::string bytes = "\r";
  if (setup_.erase_sequence) {
    bytes += kEraseToEndOfLine;
  } else {
    bytes.append(shown_length_, ' ');
    bytes += '\r';
  }
  writer_(bytes);
  shown_length_ = 0;
  // Shown again at the next figure, not an interval later.
  shown_once_ = false;
}

void ProgressLine::end() {
  erase();
  ended_ = true;
}

void ProgressLine::on_text(std::string_view bytes, bool positioned) { screen_view_.on_text(bytes, positioned); }

void ProgressLine::on_line_end(bool positioned, bool forced) {
  if (setup_.shares_terminal && !positioned) erase();
  screen_view_.on_line_end(positioned, forced);
}

// A clear before the first shown kind of figure leaves the line usable, since active_ is still
// false then.
void ProgressLine::on_clear() {
  // After the search, the screen is cleared for the report.
  if (active_) end();
  screen_view_.on_clear();
}

void ProgressLine::on_flush() {
  if (setup_.shares_terminal) erase();
  screen_view_.on_flush();
}

void ProgressLine::on_idle() { screen_view_.on_idle(); }

void ProgressLine::on_level(std::int16_t LEVEL) {
  has_level_ = true;
  level_ = LEVEL;
  screen_view_.on_level(LEVEL);
  started();
}

void ProgressLine::on_explored(single EXPLORED_PERCENT, single CRITERION) {
  has_explored_ = true;
  explored_percent_ = EXPLORED_PERCENT;
  criterion_ = CRITERION;
  screen_view_.on_explored(EXPLORED_PERCENT, CRITERION);
  // Shown with the level of the descent that follows.
}

void ProgressLine::on_vertices(std::uint64_t done, std::uint64_t total, double seconds_left) {
  has_vertices_ = true;
  done_ = done;
  total_ = total;
  seconds_left_ = seconds_left;
  screen_view_.on_vertices(done, total, seconds_left);
  started();
}

void ProgressLine::on_bounded(single value, single gap, std::uint64_t nodes) {
  has_bounded_ = true;
  best_ = value;
  gap_ = gap;
  nodes_ = nodes;
  screen_view_.on_bounded(value, gap, nodes);
  started();
}

void ProgressLine::on_note(std::string_view text) {
  if (setup_.shares_terminal) erase();
  screen_view_.on_note(text);
}

void ProgressLine::on_finish() {
  // The line is erased before the view finishes, so that its closing output does not land behind
  // leftover text.
  end();
  screen_view_.on_finish();
}

// A null result means that no wrapper is needed and the caller goes on with its own view. The
// terminal's properties are asked for only in the in-place case; plain lines ignore the width and
// the erase sequence.
std::unique_ptr<ScreenView> make_progress_line(ScreenView& screen_view, bool screen_drawn, bool forced) {
  const bool on_terminal = stderr_is_terminal();
  ProgressLine::Setup setup;
  if (forced) {
    if (screen_drawn && on_terminal) return nullptr;
    setup.style = ProgressLine::Style::kPlainLines;
  } else {
    if (screen_drawn || !on_terminal) return nullptr;
    setup.erase_sequence = terminal_takes_sequences();
    setup.shares_terminal = stdout_is_terminal();
    if (const auto size = stderr_terminal_size()) setup.columns = size->columns;
  }
  return std::make_unique<ProgressLine>(screen_view, write_stderr, setup);
}

}  // namespace cutbox
