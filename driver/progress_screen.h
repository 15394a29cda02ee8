// The progress screen on rows 1 to 6 while the search runs: the explored
// share and the criterion, the support failures, and the recursion level as a
// bar over a ruler; in the exact mode the share of the candidates done as
// the bar.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/numerics.h"
#include "driver/screen.h"
#include "search/search_display.h"

namespace cutbox {

// Rows 1-6 passed over as six empty lines, before the echo: they belong to
// the progress screen, so a transcript leaves them out.
void pass_frame_rows(Screen& screen);

// The frame: blank rows 1-6, the level caption, the ruler and its labels.
void draw_frame(Screen& screen);

// The exact mode's frame: rows 1-6 blank, the caption "VERTEX ENUMERATION,
// CANDIDATES DONE:", the ruler, and under its ticks the shares 25% to 100%
// of the candidates, for the bar of update_vertex_bar.
void draw_exact_frame(Screen& screen);

// Row 3 in the exact mode: one column of dark shade per 1/80 of the
// candidates done, blanks to column 80; row 6 becomes a full line.
void update_vertex_bar(Screen& screen, std::uint64_t done, std::uint64_t total);

// Row 3: 2 x LEVEL (at most 79) dark-shade characters, blanks to column 80;
// row 6 becomes a full line.  The cursor is left after column 80 of row 6, so
// that a following message starts row 7.  A negative LEVEL positions off the
// screen: "Illegal function call".
void update_level_bar(Screen& screen, std::int16_t LEVEL);

// Row 1 from column 55: "SUPPORT FAILURES =" and the count; cursor at (2, 1).
void update_support_failures(Screen& screen, single SUPPORT_FAILURES);

// Row 1: "EXPLORED DOMAIN " and the percentage (templated below 0.1), then
// from column 29 " CRITERION =" and the criterion; cursor at (2, 1).
void update_explored(Screen& screen, single EXPLORED_PERCENT, single CRITERION);

// A one-line message at the cursor ("PERMITABLE SET IS EMPTY", "RIB FAILURE",
// "degeneration"; an empty text is an empty line), with the fit rule and a
// line end; the screen is brought up to date after it, so the message shows
// at once.  A warning of the program's own (is_own_warning) is a note beside
// the screen instead, leaving the cells and the cursor as they are.
void write_message(Screen& screen, std::string_view text);

// The search's display on the screen: the fields above, the messages at the cursor.
class ScreenDisplay final : public SearchDisplay {
 public:
  explicit ScreenDisplay(Screen& screen) : screen_(screen) {}
  void message(std::string_view text) override { write_message(screen_, text); }
  void line(std::string_view text) override { print_line(screen_, text); }
  void level_bar(std::int16_t LEVEL) override { update_level_bar(screen_, LEVEL); }
  void support_failures(single SUPPORT_FAILURES) override { update_support_failures(screen_, SUPPORT_FAILURES); }
  void explored(single EXPLORED_PERCENT, single CRITERION) override {
    update_explored(screen_, EXPLORED_PERCENT, CRITERION);
  }

 private:
  Screen& screen_;
};

}  // namespace cutbox
