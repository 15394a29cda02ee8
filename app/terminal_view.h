// The virtual screen drawn on a real terminal of at least 80 x 24 with VT100
// sequences, in the terminal's normal screen so that the report stays in its
// scrollback.  Only the cells that changed since the last frame are sent, one
// write per frame, and frames are throttled so that a long search spends its
// time searching.  When the terminal may have lost what was drawn (a resize, a
// resume after Ctrl-Z), the next frame repaints the whole screen; while the
// terminal is smaller than the screen, one line says so in its place.  Notes
// (Screen::note) cover nothing of the screen: the latest stands on the row
// below it while the terminal has one, and at the end they all follow what
// the screen shows, one line each.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/console.h"
#include "driver/screen.h"

namespace cutbox {

// How the bar and the ruler are drawn: in UTF-8 box characters, or in plain
// ASCII ('#', '-', '+') for a terminal whose locale is not UTF-8.
enum class GlyphSet : unsigned char { kUtf8, kAscii };

// A cheap monotonic clock read, injected by tests.
using TickSource = std::function<std::chrono::steady_clock::time_point()>;

class TerminalView final : public ScreenView {
 public:
  // At most one throttled frame in this interval; a flush draws at once.
  static constexpr std::chrono::milliseconds kFrameInterval{40};

  // repaint_check is asked at every call of the view (the console's reads
  // TerminalSignals); without one the terminal is taken to keep what is drawn.
  explicit TerminalView(const Screen& screen, ByteWriter writer = write_stdout,
                        TickSource ticks = std::chrono::steady_clock::now, RepaintCheck repaint_check = {},
                        GlyphSet glyphs = GlyphSet::kUtf8);

  void on_text(std::string_view bytes, bool positioned) override;
  void on_line_end(bool positioned, bool forced) override;
  void on_clear() override;
  void on_flush() override;
  void on_idle() override;
  void on_finish() override { finish(); }
  void on_note(std::string_view text) override;

  // The terminal's rows as the view starts (taken as the screen's own until
  // told); a resize reports them anew.
  void set_terminal_rows(int rows) { terminal_rows_ = rows; }

  // Draws what is pending and leaves the terminal's cursor, shown, where the
  // virtual cursor stands (at the start of the next row when it is after
  // column 80), so that the shell prompt or the fatal stop's text follows the
  // drawn content.
  void finish();

  // The form of a code-page-437 byte of the screen on the terminal.
  static std::string_view glyph(unsigned char c, GlyphSet glyphs = GlyphSet::kUtf8);

 private:
  // Acts on a resize or a resume reported since the last call.
  void check_terminal();
  void changed();
  void throttled_draw();
  void draw();
  // The bytes that bring the terminal up to the screen, recorded as drawn.
  std::string frame_bytes();
  // Every note as a line of its own from the terminal's cursor, at the start
  // of a row; the notes are then done with.
  void append_notes(std::string& out);

  const Screen& screen_;
  ByteWriter writer_;
  TickSource ticks_;
  RepaintCheck repaint_check_;
  GlyphSet glyphs_;
  // The terminal is smaller than the screen: nothing is drawn until it grows.
  bool too_small_ = false;
  std::chrono::steady_clock::time_point last_frame_{};
  bool dirty_ = false;
  // What the terminal shows; before the first frame the terminal is cleared.
  bool drawn_once_ = false;
  std::array<std::array<unsigned char, Screen::kColumns>, Screen::kRows> drawn_{};
  int drawn_cursor_row_ = 0;
  int drawn_cursor_column_ = 0;
  int terminal_rows_ = Screen::kRows;
  std::vector<std::string> notes_;
  bool note_dirty_ = false;  // the latest note is still to be drawn below the screen
  bool note_shown_ = false;  // it stands there
};

}  // namespace cutbox
