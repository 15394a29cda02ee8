// How far a long run has got, on standard error, when the screen is not
// drawn: one line rewritten in place on a terminal, or plain lines every few
// seconds for a log.  It stands between the screen and the screen's own view
// (the transcript), takes the figures from the progress screen's updates, and
// passes everything on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/numerics.h"
#include "app/console.h"
#include "driver/screen.h"
#include "app/terminal_view.h"

namespace cutbox {

class ProgressLine final : public ScreenView {
 public:
  enum class Style : unsigned char {
    kInPlace,     // one line, rewritten with a carriage return, erased at the end
    kPlainLines,  // a line of its own every kPlainInterval, for a log
  };
  // Nothing is shown before the run has lasted this long: a short run leaves
  // standard error as it was.
  static constexpr std::chrono::milliseconds kFirstShow{1000};
  static constexpr std::chrono::milliseconds kInPlaceInterval{250};
  static constexpr std::chrono::milliseconds kPlainInterval{5000};

  struct Setup {
    Style style = Style::kInPlace;
    // The terminal erases to the end of the line on ESC [ K; otherwise blanks
    // cover the old line.
    bool erase_sequence = true;
    // Standard output goes to the same terminal: the line is erased before
    // the screen's view writes there.
    bool shares_terminal = false;
    int columns = 0;  // of the terminal, 0 when unknown
  };

  ProgressLine(ScreenView& screen_view, ByteWriter writer, Setup setup,
               TickSource ticks = std::chrono::steady_clock::now);

  void on_text(std::string_view bytes, bool positioned) override;
  void on_line_end(bool positioned, bool forced) override;
  void on_clear() override;
  void on_flush() override;
  void on_idle() override;
  void on_level(std::int16_t LEVEL) override;
  void on_explored(single EXPLORED_PERCENT, single CRITERION) override;
  void on_vertices(std::uint64_t done, std::uint64_t total, double seconds_left) override;
  void on_bounded(single value, single gap, std::uint64_t nodes) override;
  void on_exact_estimate(double seconds) override { screen_view_.on_exact_estimate(seconds); }
  void on_note(std::string_view text) override;
  void on_finish() override;

 private:
  // The text of the line for the figures so far (without line end).
  std::string text() const;
  void started();
  void maybe_show();
  void erase();
  void end();

  ScreenView& screen_view_;
  ByteWriter writer_;
  Setup setup_;
  TickSource ticks_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_shown_{};
  bool active_ = false;           // the progress screen's figures have begun
  bool ended_ = false;            // the result phase or the end: nothing more is shown
  std::size_t shown_length_ = 0;  // of the line standing on the terminal, 0 for none
  bool shown_once_ = false;

  bool has_level_ = false;
  std::int16_t level_ = 0;
  bool has_explored_ = false;
  single explored_percent_ = 0;
  single criterion_ = 0;
  bool has_vertices_ = false;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  double seconds_left_ = 0;  // NaN while unknown
  bool has_bounded_ = false;
  single best_ = 0, gap_ = 0;
  std::uint64_t nodes_ = 0;
};

// The progress line that fits the run, wrapped around the screen's view, or
// nothing.  Without `forced`: in place on a standard error that is a
// terminal, when the screen is not drawn.  With it (--progress): plain lines,
// wherever standard error goes, unless the screen is drawn and standard error
// is a terminal (the screen shows the progress there).
std::unique_ptr<ScreenView> make_progress_line(ScreenView& screen_view, bool screen_drawn, bool forced);

}  // namespace cutbox
