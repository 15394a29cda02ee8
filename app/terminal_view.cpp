// Frame differences of the virtual screen as VT100 cursor moves and UTF-8 glyphs.
#include "app/terminal_view.h"

#include <string>

#include "base/messages.h"
#include "base/notes.h"

namespace cutbox {
namespace {

constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";
constexpr std::string_view kEraseBelow = "\x1b[J";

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
      glyphs_(glyphs) {}

void TerminalView::check_terminal() {
  if (!repaint_check_) return;
  const std::optional<TerminalSize> size = repaint_check_();
  if (!size) return;
  terminal_rows_ = size->rows;
  if (size->rows < Screen::kRows || size->columns < Screen::kColumns) {
    too_small_ = true;
    std::string line(kHomeAndClear);
    line += note_line(size_message(kTerminalTooSmall, *size));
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
void TerminalView::on_clear() { changed(); }

void TerminalView::on_note(std::string_view text) {
  check_terminal();
  notes_.emplace_back(text);
  note_dirty_ = true;
  draw();
}

void TerminalView::on_idle() {
  check_terminal();
  if (dirty_) throttled_draw();
}

void TerminalView::on_flush() {
  check_terminal();
  draw();
}

void TerminalView::changed() {
  check_terminal();
  dirty_ = true;
  throttled_draw();
}

void TerminalView::throttled_draw() {
  if (drawn_once_ && ticks_() - last_frame_ < kFrameInterval) return;
  draw();
}

void TerminalView::draw() {
  if (too_small_) return;
  const std::string frame = frame_bytes();
  if (!frame.empty()) writer_(frame);
}

std::string TerminalView::frame_bytes() {
  std::string frame;
  if (!drawn_once_) {
    frame += kHomeAndClear;
    for (auto& row : drawn_) row.fill(' ');
    note_dirty_ = !notes_.empty();
    note_shown_ = false;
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
      for (; c <= Screen::kColumns && screen_.cell(r, c) != drawn_row[c - 1]; ++c) {
        drawn_row[c - 1] = screen_.cell(r, c);
        frame += glyph(drawn_row[c - 1], glyphs_);
      }
      cells_sent = true;
    }
  }
  if (note_dirty_ && terminal_rows_ > Screen::kRows) {
    append_move(frame, Screen::kRows + 1, 1);
    for (const char c : std::string_view(notes_.back()).substr(0, Screen::kColumns))
      frame += glyph(static_cast<unsigned char>(c), glyphs_);
    frame += kEraseToEndOfLine;
    note_shown_ = true;
    cells_sent = true;  // the cursor goes back
  }
  note_dirty_ = false;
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

void TerminalView::finish() {
  check_terminal();
  if (too_small_) {
    // The line stays; the report is in the result file.
    std::string tail;
    append_notes(tail);
    tail += kShowCursor;
    writer_(tail);
    return;
  }
  std::string tail = frame_bytes();
  if (screen_.cursor_column() > Screen::kColumns) {
    // After column 80 the next output belongs on the next row.
    if (screen_.cursor_row() < Screen::kRows) {
      append_move(tail, screen_.cursor_row() + 1, 1);
      drawn_cursor_row_ = screen_.cursor_row() + 1;
      drawn_cursor_column_ = 1;
    } else {
      tail += "\r\n";
      drawn_cursor_column_ = 1;
    }
  } else if (!notes_.empty() && screen_.cursor_column() > 1) {
    tail += "\r\n";
  }
  append_notes(tail);
  tail += kShowCursor;
  writer_(tail);
}

void TerminalView::append_notes(std::string& out) {
  if (notes_.empty()) return;
  for (const std::string& note : notes_) {
    for (const char c : note) out += glyph(static_cast<unsigned char>(c), glyphs_);
    out += kEraseToEndOfLine;
    out += "\r\n";
  }
  // The note below the screen, unless a line above has just covered it.
  if (note_shown_) out += kEraseBelow;
  notes_.clear();
  note_shown_ = false;
}

}  // namespace cutbox
