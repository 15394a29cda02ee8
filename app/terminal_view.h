// The virtual screen drawn on a real terminal of at least 80 x 24 with VT100
// sequences, in the terminal's normal screen so that the report stays in its
// scrollback.  Only the cells that changed since the last frame are sent, one
// write per frame, and frames are throttled so that a long search spends its
// time searching.  When the terminal may have lost what was drawn (a resize, a
// resume after Ctrl-Z), the next frame repaints the whole screen; while the
// terminal is smaller than the screen, one line says so in its place.
//
// The rows below row 24, where the terminal has them, are the view's own and
// cover nothing of the screen: the latest note (Screen::note), then, while
// the search or the enumeration runs, the time it has taken with the exact
// mode's estimate, and the hint that Ctrl-C stops it.  At the end the notes
// follow what the screen shows, one line each, and the rows below are
// cleared; when the program ends the cursor stands below every row it used.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  // The hint below the screen while the run can be stopped for its best point.
  static constexpr std::string_view kStopHint = "Ctrl-C stops and reports the best point so far";

  // repaint_check is asked at every call of the view (the console's reads
  // TerminalSignals); without one the terminal is taken to keep what is drawn.
  // The time below the screen counts from the view's construction.
  explicit TerminalView(const Screen& screen, ByteWriter writer = write_stdout,
                        TickSource ticks = std::chrono::steady_clock::now, RepaintCheck repaint_check = {},
                        GlyphSet glyphs = GlyphSet::kUtf8);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  void on_text(std::string_view bytes, bool positioned) override;
  void on_line_end(bool positioned, bool forced) override;
  void on_clear() override;
  void on_flush() override;
  void on_idle() override;
  void on_finish() override { finish(); }
  void on_note(std::string_view text) override;
  void on_level(std::int16_t LEVEL) override;
  void on_vertices(std::uint64_t done, std::uint64_t total, double seconds_left) override;
  void on_bounded(single value, single gap, std::uint64_t nodes) override;
  void on_exact_estimate(double seconds) override;

  // The terminal's rows and columns as the view starts (taken as the
  // screen's own until told); a resize reports them anew.
  void set_terminal_rows(int rows, int columns = Screen::kColumns);

  // From now until finish(), a thread of the view's own brings the time
  // below the screen up to date every second, also while the search leaves
  // the screen alone for longer (a slow objective).  Without it the time is
  // brought up to date by the screen's own calls, at most once a second.
  void start_clock();

  // Draws what is pending and leaves the terminal's cursor, shown, where the
  // virtual cursor stands (at the start of the next row when it is after
  // column 80), so that the shell prompt or the fatal stop's text follows the
  // drawn content.  The rows below the screen are cleared, and the notes
  // follow, one line each.
  void finish();

  // Bytes that the program writes to the terminal itself after finish() (the
  // fatal stop's text, the key wait's line, the bells): written as they are,
  // and the view follows the rows they use.
  void write_after(std::string_view bytes);
  // Plain text that reached the same terminal another way (standard error on
  // it): only followed.
  void follow(std::string_view bytes);

  // The program ends: the cursor goes to the start of the row below the last
  // one that shows anything of the run, so that the shell's prompt covers
  // none of it (a stop's text can leave the cursor above echo rows).
  void leave();

  // The form of a code-page-437 byte of the screen on the terminal.
  static std::string_view glyph(unsigned char c, GlyphSet glyphs = GlyphSet::kUtf8);

 private:
  static constexpr std::chrono::seconds kClockStep{1};

  // Acts on a resize or a resume reported since the last call.
  void check_terminal();
  void resized(TerminalSize size);
  // Most of the screen's calls come within a frame's interval of the last
  // frame: they then touch nothing that the clock's thread reads, and take
  // no lock.  Otherwise `size` holds the size of a resize reported, if any.
  bool within_frame(std::optional<TerminalSize>& size);
  // The screen changed (the screen's own calls, without the lock).
  void changed();
  void throttled_draw();
  void draw();
  // The bytes that bring the terminal up to the screen, recorded as drawn.
  std::string frame_bytes();
  // The rows below the screen as they should stand now, from row 25 on, as
  // many as the terminal has.
  std::vector<std::string> footer_lines() const;
  // Brings the rows below the screen up to footer_lines(); whether any byte was added.
  bool append_footer(std::string& out);
  // The time below the screen has a new second to show.
  bool footer_due() const;
  void run_clock();
  void finish_locked();
  // Every note as a line of its own from the terminal's cursor, at the start
  // of a row; the notes are then done with.
  void append_notes(std::string& out);
  // The terminal's cursor after finish() through plain text: line ends, and
  // the wrap after its last column.
  void track(std::string_view bytes);
  // The cursor moves down a row (scrolling at the bottom).
  void next_terminal_row();

  const Screen& screen_;
  ByteWriter writer_;
  TickSource ticks_;
  RepaintCheck repaint_check_;
  GlyphSet glyphs_;
  // The clock's thread and the calls of the view take turns on this; what
  // only the program's thread writes, it may read without it.
  std::mutex mutex_;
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
  int terminal_columns_ = Screen::kColumns;
  std::vector<std::string> notes_;

  // Below the screen: what stands on rows 25 and on, the time it counts
  // from, the second it shows, whether the run is searching (from its first
  // figure to the result's clear) and the exact mode's estimate as shown.
  std::vector<std::string> footer_drawn_;
  std::chrono::steady_clock::time_point start_;
  long long footer_second_ = -1;
  bool searching_ = false;
  std::string estimate_;

  // The clock's thread and its end.
  std::thread clock_;
  std::condition_variable clock_wake_;
  bool clock_stop_ = false;

  // After finish(): the terminal's cursor row and the last row that shows
  // anything, followed through the notes and write_after().
  bool finished_ = false;
  int terminal_row_ = 0;
  int terminal_column_ = 0;  // columns written on the cursor's row
  int last_used_row_ = 0;
};

}  // namespace cutbox
