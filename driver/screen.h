// The virtual console: 24 text rows of 80 columns in code page 437 and a
// cursor (row 1..24, column 1..81).  Every screen write of the program goes
// here; a view (the terminal renderer or the plain transcript) is told of the
// changes and shows them, and tests read the rows back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/text_output.h"

namespace cutbox {

// Characters of the progress screen, in code page 437.
inline constexpr unsigned char kDarkShade = 178;
inline constexpr unsigned char kHorizontalLine = 196;
inline constexpr unsigned char kTickUp = 193;

// Where a view sends its bytes: the console's standard output, or a
// caller's buffer.
using ByteWriter = std::function<void(std::string_view)>;

// What a view of the screen is told.  The screen model is complete without
// any view; views only mirror it.
class ScreenView {
 public:
  virtual ~ScreenView() = default;
  // Printable bytes written at the cursor as part of the text flow (echo,
  // messages, report) or of a positioned progress-screen update.
  virtual void on_text(std::string_view bytes, bool positioned) = 0;
  // A line end; `forced` marks one that the fit or zone rule inserted, and the
  // move to the next row of a character written at column 81.
  virtual void on_line_end(bool positioned, bool forced) = 0;
  virtual void on_clear() = 0;
  // The screen must be shown as it is now (after a message, before the result
  // phase, at every end).
  virtual void on_flush() = 0;
  // The screen may be shown now if the view's own throttle allows.
  virtual void on_idle() {}
  // A field of the progress screen has just been written: the level bar, or
  // the explored share with the criterion.  For a view that wants the figures
  // rather than the rows (the library's progress callback).
  virtual void on_level(std::int16_t /*LEVEL*/) {}
  virtual void on_explored(single /*EXPLORED_PERCENT*/, single /*CRITERION*/) {}
  // The exact mode's counterpart: candidates done of all.
  virtual void on_vertices(std::uint64_t /*done*/, std::uint64_t /*total*/, double /*seconds_left*/) {}
  // Beside the search, about once a second: the time the exact mode would
  // take at most, or NaN beyond its reach.
  virtual void on_exact_estimate(double /*seconds*/) {}
  // The bounded search's: the best value so far, the gap its bound leaves
  // above it, and the nodes taken.
  virtual void on_bounded(single /*value*/, single /*gap*/, std::uint64_t /*nodes*/) {}
  // A line of the program's own (a warning of its own, the report's line that
  // the search was cut short): no part of the cells, shown where it covers
  // nothing of them.
  virtual void on_note(std::string_view /*text*/) {}
  // The screen's output is over (normal end, or before the fatal stop writes
  // its text to standard output): show everything and leave the console ready
  // for plain output after it.
  virtual void on_finish() { on_flush(); }
};

class Screen final : public OutputDestination {
 public:
  static constexpr int kRows = 24;
  static constexpr int kColumns = 80;

  Screen();

  // OutputDestination: the text flow at the cursor.
  int column() const override { return cursor_column_ - 1; }
  bool has_width() const override { return true; }
  void put_text(std::string_view bytes) override;
  void line_end() override;

  // A line end inserted by the fit rule or the zone rule.
  void forced_line_end() override;

  // Cursor positioning, row 1..24 and column 1..80; anything else is the fatal
  // "Illegal function call".  Writes after it count as positioned (part of a
  // progress-screen update) until the next line end that is not forced, or
  // until end_positioned().
  void locate(int row, int column);
  // Ends a positioned update that leaves the cursor without a line end (the
  // level bar stops after column 80 of row 6).
  void end_positioned() { positioned_ = false; }
  // Writes from the cursor where it stands count as positioned, as after
  // locate(): rows of the progress screen that the text flow passes over.
  void begin_positioned() { positioned_ = true; }
  bool positioned() const { return positioned_; }
  // All blank, cursor at (1, 1).
  void clear();
  // A line of the program's own beside the screen: the cells and the cursor
  // stay as they are, so that what the screen shows is what it would show
  // without it; the view shows it at once, where it covers nothing.
  void note(std::string_view text);
  // Every note of the run so far, oldest first (a clear keeps them).
  const std::vector<std::string>& notes() const { return notes_; }

  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  unsigned char cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  // Row 1..24 as 80 bytes of code page 437.
  std::string row_text(int row) const;

  void set_view(ScreenView* view) { view_ = view; }
  ScreenView* view() const { return view_; }
  // Brings the view up to date.
  void flush();
  // Lets the view catch up if its throttle allows; cheap enough for a loop.
  void idle();
  // The screen's output is over; see ScreenView::on_finish.
  void finish();

 private:
  void advance_row();
  void notify_text(std::string_view bytes);

  std::array<std::array<unsigned char, kColumns>, kRows> cells_{};
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool positioned_ = false;
  std::vector<std::string> notes_;
  ScreenView* view_ = nullptr;
};

}  // namespace cutbox
