// The virtual console: cells, cursor, wrap at column 81 and scrolling of rows 1-24.
#include "driver/screen.h"

#include "base/messages.h"

namespace cutbox {

Screen::Screen() {
  for (auto& row : cells_) row.fill(' ');
}

void Screen::put_text(std::string_view bytes) {
  std::size_t chunk_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Column 81 is only reached after column 80 was written; the next
    // character goes to the start of the next row.
    if (cursor_column_ > kColumns) {
      notify_text(bytes.substr(chunk_start, i - chunk_start));
      chunk_start = i;
      advance_row();
      if (view_ != nullptr) view_->on_line_end(positioned_, true);
    }
    cells_[cursor_row_ - 1][cursor_column_ - 1] = static_cast<unsigned char>(bytes[i]);
    ++cursor_column_;
  }
  notify_text(bytes.substr(chunk_start));
}

void Screen::notify_text(std::string_view bytes) {
  if (view_ != nullptr && !bytes.empty()) view_->on_text(bytes, positioned_);
}

void Screen::line_end() {
  advance_row();
  const bool was_positioned = positioned_;
  positioned_ = false;
  if (view_ != nullptr) view_->on_line_end(was_positioned, false);
}

void Screen::forced_line_end() {
  advance_row();
  if (view_ != nullptr) view_->on_line_end(positioned_, true);
}

void Screen::advance_row() {
  cursor_column_ = 1;
  if (cursor_row_ < kRows) {
    ++cursor_row_;
    return;
  }
  // Below row 24: the whole text area moves up one row.
  for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kRows - 1].fill(' ');
}

void Screen::locate(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) fatal_stop(StopReason::kIllegalFunctionCall);
  cursor_row_ = row;
  cursor_column_ = column;
  positioned_ = true;
}

void Screen::clear() {
  for (auto& r : cells_) r.fill(' ');
  cursor_row_ = 1;
  cursor_column_ = 1;
  positioned_ = false;
  if (view_ != nullptr) view_->on_clear();
}

void Screen::note(std::string_view text) {
  notes_.emplace_back(text);
  if (view_ != nullptr) view_->on_note(text);
}

std::string Screen::row_text(int row) const {
  const auto& r = cells_[row - 1];
  return std::string(r.begin(), r.end());
}

void Screen::flush() {
  if (view_ != nullptr) view_->on_flush();
}

void Screen::idle() {
  if (view_ != nullptr) view_->on_idle();
}

void Screen::finish() {
  if (view_ != nullptr) view_->on_finish();
}

}  // namespace cutbox
