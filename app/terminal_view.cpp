// Frame differences of the virtual screen as VT100 cursor moves and UTF-8 glyphs.
#include "app/terminal_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/messages.h"
#include "base/notes.h"
#include "driver/exact_hint.h"
#include "driver/time_left_text.h"

namespace cutbox {
namespace {

// Draws a virtual screen on a terminal by sending only what differs from the last frame, with a
// footer of notes, elapsed time and a stop hint in the rows below it. Screen callbacks mark
// changes and draw at a limited rate, while a flush or a note draws at once. A clock thread
// refreshes the footer between frames, and mutex_ keeps its output apart from the drawing. finish
// stops that thread, removes the footer and prints the notes. From then on the cursor's place is
// tracked through later output, so that leave can put it below everything used.
constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";

void append_move(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

TerminalView::TerminalView(const Screen& screen, ByteWriter writer, TickSource ticks, RepaintCheck repaint_check,
                           GlyphSet glyphs)
    : screen_(screen),
      writer_(std::move(writer)),
      ticks_(std::move(ticks)),
      repaint_check_(std::move(repaint_check)),
      glyphs_(glyphs),
      start_(ticks_()) {}

TerminalView::~TerminalView() {
  {
    // The flag is set under the mutex so that the clock thread cannot miss the wake-up between
    // testing it and starting to wait. The lock is released before the join, because the thread
    // needs it to return from its wait.
    const std::lock_guard lock(mutex_);
    clock_stop_ = true;
  }
  clock_wake_.notify_all();
  if (clock_.joinable()) clock_.join();
}

void TerminalView::set_terminal_rows(int rows, int columns) {
  const std::lock_guard lock(mutex_);
  terminal_rows_ = rows;
  terminal_columns_ = columns;
}

// The caller holds mutex_, as resized changes the drawing state and may write.
void TerminalView::check_terminal() {
  if (!repaint_check_) return;
  if (const std::optional<TerminalSize> size = repaint_check_()) resized(*size);
}

void TerminalView::resized(TerminalSize size) {
  terminal_rows_ = size.rows;
  terminal_columns_ = size.columns;
  if (size.rows < Screen::kRows || size.columns < Screen::kColumns) {
    // While this is set, draw and the clock send nothing, so the message stays until a large
    // enough size is reported.
    too_small_ = true;
    std::string line(kHomeAndClear);
    line += note_line(size_message(kTerminalTooSmall, size));
    line += "\r\n";
    writer_(line);
  } else {
    // Whatever the terminal shows now, the next frame clears it and draws
    // every cell.
    too_small_ = false;
    drawn_once_ = false;
    dirty_ = true;
  }
}

std::string_view TerminalView::glyph(unsigned char c, GlyphSet glyphs) {
  if (glyphs == GlyphSet::kAscii) {
    switch (c) {
      case kDarkShade: return "#";
      case kHorizontalLine: return "-";
      case kTickUp: return "+";
      default: break;
    }
  }
  switch (c) {
    case kDarkShade: return "\xE2\x96\x93";       // U+2593 dark shade
    case kHorizontalLine: return "\xE2\x94\x80";  // U+2500 light horizontal
    case kTickUp: return "\xE2\x94\xB4";          // U+2534 light up and horizontal
    default: break;
  }
  static constexpr char kAscii[] =
      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  // The program writes no other bytes; anything else shows as a question mark.
  if (c >= 32 && c <= 126) return std::string_view(kAscii + (c - 32), 1);
  return "?";
}

void TerminalView::on_text(std::string_view, bool) { changed(); }
void TerminalView::on_line_end(bool, bool) { changed(); }

void TerminalView::on_clear() {
  const std::lock_guard lock(mutex_);
  // The result phase: the run no longer searches.
  searching_ = false;
  estimate_.clear();
  check_terminal();
  dirty_ = true;
  throttled_draw();
}

// Asks for the terminal's state before the caller takes the mutex. A reported size makes the
// answer false even inside the frame interval, so the caller goes on and hands that size to
// resized.
bool TerminalView::within_frame(std::optional<TerminalSize>& size) {
  if (repaint_check_) size = repaint_check_();
  return !size && drawn_once_ && ticks_() - last_frame_ < kFrameInterval;
}

void TerminalView::on_note(std::string_view text) {
  const std::lock_guard lock(mutex_);
  check_terminal();
  notes_.emplace_back(text);
  draw();
}

void TerminalView::on_level(std::int16_t) {
  const std::lock_guard lock(mutex_);
  // A figure that comes after the finish must not bring the footer back.
  searching_ = !finished_;
}

void TerminalView::on_vertices(std::uint64_t, std::uint64_t, double seconds_left) {
  const std::lock_guard lock(mutex_);
  searching_ = !finished_;
  estimate_ = time_left_text(seconds_left);
}

void TerminalView::on_bounded(single, single, std::uint64_t) {
  const std::lock_guard lock(mutex_);
  searching_ = !finished_;
}

void TerminalView::on_exact_estimate(double seconds) {
  const std::lock_guard lock(mutex_);
  // NaN stands for no estimate and removes the text from the footer.
  estimate_ = std::isnan(seconds) ? std::string{} : "--exact ENDS WITHIN " + duration_text(seconds);
}

void TerminalView::on_idle() {
  std::optional<TerminalSize> size;
  if (within_frame(size)) return;
  const std::lock_guard lock(mutex_);
  if (size) resized(*size);
  // Draws a change that the throttle held back earlier, or a footer whose second has passed.
  if (dirty_ || footer_due()) throttled_draw();
}

void TerminalView::on_flush() {
  const std::lock_guard lock(mutex_);
  check_terminal();
  draw();
}

void TerminalView::changed() {
  std::optional<TerminalSize> size;
  // Marked before the early return, so that a change inside the frame interval is remembered and
  // on_idle can draw it later.
  dirty_ = true;
  if (within_frame(size)) return;
  const std::lock_guard lock(mutex_);
  if (size) resized(*size);
  throttled_draw();
}

void TerminalView::throttled_draw() {
  if (drawn_once_ && ticks_() - last_frame_ < kFrameInterval) return;
  draw();
}

// An unchanged screen gives an empty frame and nothing is written, though the frame time is still
// renewed.
void TerminalView::draw() {
  if (too_small_) return;
  const std::string frame = frame_bytes();
  if (!frame.empty()) writer_(frame);
}

std::vector<std::string> TerminalView::footer_lines() const {
  std::vector<std::string> lines;
  if (finished_) return lines;
  if (!notes_.empty()) lines.push_back(notes_.back());
  if (searching_) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ticks_() - start_).count();
    std::string status = "ELAPSED " + elapsed_text(seconds);
    if (!estimate_.empty()) status += "   " + estimate_;
    lines.push_back(std::move(status));
    lines.emplace_back(kStopHint);
  }
  // Rows free below the screen; zero when the terminal is no taller than the screen, and then no
  // footer line survives.
  const auto rows = static_cast<std::size_t>(std::max(0, terminal_rows_ - Screen::kRows));
  // One row short of the hint's: it shares the time's row while they fit.
  if (searching_ && lines.size() == rows + 1 &&
      lines[rows - 1].size() + 3 + kStopHint.size() <= static_cast<std::size_t>(Screen::kColumns)) {
    lines[rows - 1] += "   ";
    lines[rows - 1] += kStopHint;
    lines.pop_back();
  }
  // Lines are dropped from the end, so the note is the last to go.
  if (lines.size() > rows) lines.resize(rows);
  for (std::string& line : lines)
    if (line.size() > Screen::kColumns) line.resize(Screen::kColumns);
  return lines;
}

bool TerminalView::footer_due() const {
  if (!searching_ || terminal_rows_ <= Screen::kRows) return false;
  return std::chrono::duration_cast<std::chrono::seconds>(ticks_() - start_).count() != footer_second_;
}

// Appends only the footer rows that changed and returns whether it moved the cursor, in which case
// the caller must move it back.
bool TerminalView::append_footer(std::string& out) {
  footer_second_ = std::chrono::duration_cast<std::chrono::seconds>(ticks_() - start_).count();
  std::vector<std::string> lines = footer_lines();
  bool sent = false;
  // Runs over the longer of the old and new footers: when three lines shrink to one, the second
  // and third rows are compared with empty text and erased.
  for (std::size_t i = 0; i < std::max(lines.size(), footer_drawn_.size()); ++i) {
    const std::string& line = i < lines.size() ? lines[i] : std::string{};
    if (i < footer_drawn_.size() && footer_drawn_[i] == line) continue;
    append_move(out, Screen::kRows + 1 + static_cast<int>(i), 1);
    for (const char c : line) out += glyph(static_cast<unsigned char>(c), glyphs_);
    out += kEraseToEndOfLine;
    sent = true;
  }
  footer_drawn_ = std::move(lines);
  return sent;
}

std::string TerminalView::frame_bytes() {
  std::string frame;
  if (!drawn_once_) {
    frame += kHomeAndClear;
    // The remembered cells must match the terminal just cleared, so that the comparison below
    // sends every cell that is not blank.
    for (auto& row : drawn_) row.fill(' ');
    footer_drawn_.clear();
    drawn_once_ = true;
    drawn_cursor_row_ = 1;
    drawn_cursor_column_ = 1;
  }
  bool cells_sent = false;
  for (int r = 1; r <= Screen::kRows; ++r) {
    auto& drawn_row = drawn_[r - 1];
    int c = 1;
    while (c <= Screen::kColumns) {
      if (screen_.cell(r, c) == drawn_row[c - 1]) {
        ++c;
        continue;
      }
      append_move(frame, r, c);
      // One cursor move serves a whole run of changed cells, as the terminal advances by itself.
      // Changes in columns 5 to 7 and 12 need two moves.
      for (; c <= Screen::kColumns && screen_.cell(r, c) != drawn_row[c - 1]; ++c) {
        drawn_row[c - 1] = screen_.cell(r, c);
        frame += glyph(drawn_row[c - 1], glyphs_);
      }
      cells_sent = true;
    }
  }
  if (append_footer(frame)) cells_sent = true;  // the cursor goes back
  // The terminal cursor follows the virtual one; column 81 shows on column 80.
  const int row = screen_.cursor_row();
  const int column = screen_.cursor_column() > Screen::kColumns ? Screen::kColumns : screen_.cursor_column();
  if (cells_sent || row != drawn_cursor_row_ || column != drawn_cursor_column_) {
    append_move(frame, row, column);
    drawn_cursor_row_ = row;
    drawn_cursor_column_ = column;
  }
  last_frame_ = ticks_();
  dirty_ = false;
  return frame;
}

void TerminalView::start_clock() {
  const std::lock_guard lock(mutex_);
  // A second call while the thread exists does nothing; assigning over a joinable thread would end
  // the program.
  if (clock_.joinable() || finished_) return;
  clock_ = std::thread([this] { run_clock(); });
}

void TerminalView::run_clock() {
  std::unique_lock lock(mutex_);
  while (!clock_stop_) {
    // Just after the next whole second of the time shown.
    const auto elapsed = ticks_() - start_;
    const auto next = std::chrono::duration_cast<std::chrono::seconds>(elapsed) + kClockStep;
    // The wait releases the mutex, so drawing can go on meanwhile. The added 5 ms carry the
    // wake-up past the boundary, where footer_due sees a new second; an early wake-up just waits
    // again.
    clock_wake_.wait_for(lock, next - elapsed + std::chrono::milliseconds(5));
    if (clock_stop_) break;
    // The cells are the search's to change: only the rows below are drawn here.
    if (too_small_ || !drawn_once_ || !footer_due()) continue;
    std::string bytes;
    if (!append_footer(bytes)) continue;
    // Back to where the last frame left the cursor, not to the virtual cursor, whose newer cells
    // have not been sent yet.
    append_move(bytes, drawn_cursor_row_, drawn_cursor_column_);
    writer_(bytes);
  }
}

void TerminalView::finish() {
  {
    const std::lock_guard lock(mutex_);
    clock_stop_ = true;
  }
  clock_wake_.notify_all();
  // Joined without the mutex held, since the clock thread must take it again to leave its wait;
  // holding it here would deadlock.
  if (clock_.joinable()) clock_.join();
  const std::lock_guard lock(mutex_);
  finish_locked();
}

void TerminalView::finish_locked() {
  check_terminal();
  const bool first = !finished_;
  // From here on the rows below the screen hold nothing of the view's own.
  finished_ = true;
  searching_ = false;
  if (too_small_) {
    // The line stays; the report is in the result file.
    std::string tail;
    append_notes(tail);
    tail += kShowCursor;
    writer_(tail);
    return;
  }
  const int cursor_before = drawn_cursor_row_;
  std::string tail = frame_bytes();
  // On a repeated finish with nothing new to draw, the tracked position is kept, as output written
  // since then may have moved the cursor.
  if (first || !tail.empty() || drawn_cursor_row_ != cursor_before) {
    terminal_row_ = drawn_cursor_row_;
    // Counts the columns already filled, so column 1 is stored as 0.
    terminal_column_ = drawn_cursor_column_ - 1;
    // Searches upwards from the bottom; the first row with text raises last_used_row_ and thereby
    // ends the loop.
    for (int r = Screen::kRows; r > last_used_row_; --r)
      if (screen_.row_text(r).find_first_not_of(' ') != std::string::npos) last_used_row_ = r;
  }
  if (screen_.cursor_column() > Screen::kColumns) {
    // After column 80 the next output belongs on the next row.
    if (screen_.cursor_row() < Screen::kRows) {
      append_move(tail, screen_.cursor_row() + 1, 1);
      drawn_cursor_row_ = screen_.cursor_row() + 1;
      drawn_cursor_column_ = 1;
      terminal_row_ = drawn_cursor_row_;
      terminal_column_ = 0;
    } else {
      tail += "\r\n";
      drawn_cursor_column_ = 1;
      // On the screen's last row the line end may scroll the terminal, so it goes through track
      // instead of setting the row directly.
      track("\n");
    }
  } else if (!notes_.empty() && screen_.cursor_column() > 1) {
    tail += "\r\n";
    track("\n");
  }
  append_notes(tail);
  tail += kShowCursor;
  writer_(tail);
}

void TerminalView::append_notes(std::string& out) {
  for (const std::string& note : notes_) {
    for (const char c : note) out += glyph(static_cast<unsigned char>(c), glyphs_);
    out += kEraseToEndOfLine;
    out += "\r\n";
    track(note);
    track("\n");
  }
  // Emptied so that another finish does not print the same notes again.
  notes_.clear();
}

void TerminalView::next_terminal_row() {
  terminal_column_ = 0;
  if (terminal_row_ < terminal_rows_) {
    ++terminal_row_;
    return;
  }
  // The terminal scrolls: what was used moves up with it.
  if (last_used_row_ > 0) --last_used_row_;
}

void TerminalView::track(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') {
      next_terminal_row();
    } else if (c == '\r') {
      terminal_column_ = 0;
    } else if (b >= 32 && (b < 0x80 || b >= 0xC0)) {  // a UTF-8 sequence takes one column
      // A full row wraps only when the next character comes: in 80 columns the 80th character
      // stays on its row, and the 81st starts the next one. A line end right after the 80th thus
      // moves down one row, not two.
      if (terminal_column_ >= terminal_columns_) next_terminal_row();
      ++terminal_column_;
      last_used_row_ = std::max(last_used_row_, terminal_row_);
    }
  }
}

void TerminalView::write_after(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  writer_(bytes);
  if (finished_ && !too_small_) track(bytes);
}

// Writes nothing itself; it keeps the tracked position right for bytes that reach the terminal by
// another way.
void TerminalView::follow(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  if (finished_ && !too_small_) track(bytes);
}

void TerminalView::leave() {
  const std::lock_guard lock(mutex_);
  // Nothing to do before the finish, when the position was not tracked, or when the cursor is
  // already below the last used row.
  if (!finished_ || too_small_ || terminal_row_ > last_used_row_) return;
  std::string move;
  if (last_used_row_ < terminal_rows_) {
    append_move(move, last_used_row_ + 1, 1);
  } else {
    // No row is free below, so a line end on the bottom row scrolls one open. With row 20 of 30
    // used last, the other branch simply moves to row 21.
    append_move(move, terminal_rows_, 1);
    move += "\r\n";
  }
  terminal_row_ = std::min(last_used_row_ + 1, terminal_rows_);
  writer_(move);
}

}  // namespace cutbox
