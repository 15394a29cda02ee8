// The virtual screen: the cursor's column 81, scrolling, clearing, positioning.
#include "driver/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/messages.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::stop_of;

// Puts text and cursor moves into a Screen of 24 rows by 80 columns and reads back its cells, rows
// and cursor, all counted from 1. Filling column 80 leaves the cursor at column 81 of the same
// row; the wrap, and on row 24 the scroll, waits for the next character. Locating off the screen
// is a stop. The last test attaches a recording view to check how the screen marks each write it
// passes on.
const std::string kBlankRow(80, ' ');

TEST(Screen, StartsBlankWithCursorHome) {
  Screen screen;
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(screen.row_text(r), kBlankRow);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, CharacterAfterColumnEightyGoesToNextRow) {
  Screen screen;
  // a and b fill columns 79 and 80, which leaves the cursor at 81 with no wrap yet.
  screen.locate(5, 79);
  screen.put_text("ab");
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 81);
  screen.put_text("c");
  EXPECT_EQ(screen.row_text(5).substr(78), "ab");
  EXPECT_EQ(screen.cell(6, 1), 'c');
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST(Screen, LineEndBelowRowTwentyFourScrollsEverythingUp) {
  Screen screen;
  for (int r = 1; r <= 24; ++r) {
    screen.put_text("row " + std::to_string(r));
    // No line end after row 24, so that the one below the loop causes the only scroll.
    if (r < 24) screen.line_end();
  }
  screen.line_end();
  EXPECT_EQ(screen.row_text(1).substr(0, 6), "row 2 ");
  EXPECT_EQ(screen.row_text(23).substr(0, 6), "row 24");
  EXPECT_EQ(screen.row_text(24), kBlankRow);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, WrapOnRowTwentyFourScrolls) {
  Screen screen;
  // y fills the last cell; z then needs a new row, so the scroll carries y up to row 23 before z
  // is written.
  screen.locate(24, 80);
  screen.put_text("yz");
  EXPECT_EQ(screen.cell(23, 80), 'y');
  EXPECT_EQ(screen.cell(24, 1), 'z');
  EXPECT_EQ(screen.cursor_row(), 24);
}

TEST(Screen, ClearBlanksAllAndHomesCursor) {
  Screen screen;
  screen.locate(10, 10);
  screen.put_text("text");
  screen.clear();
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(screen.row_text(r), kBlankRow);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, LocateContinuesAnOpenLineAtTheNewPlace) {
  Screen screen;
  screen.put_text("abc");
  screen.locate(3, 10);
  screen.put_text("d");
  EXPECT_EQ(screen.cell(3, 10), 'd');
  EXPECT_EQ(screen.row_text(1).substr(0, 4), "abc ");
}

TEST(Screen, LocateOffTheScreenIsIllegalFunctionCall) {
  struct Case {
    int row, column;
  };
  // Each case breaks one bound. Column 81 is refused here although writing can leave the cursor
  // there.
  const Case illegal[] = {{0, 1}, {25, 1}, {1, 0}, {1, 81}, {-1, 5}};
  for (const Case& c : illegal) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    Screen screen;
    EXPECT_EQ(stop_of([&] { screen.locate(c.row, c.column); }), StopReason::kIllegalFunctionCall);
  }
  Screen screen;
  EXPECT_EQ(stop_of([&] { screen.locate(24, 80); }), std::nullopt);
  EXPECT_EQ(stop_of([&] { screen.locate(1, 1); }), std::nullopt);
}

// Records what a view is told, to check the positioned and forced marks.
class EventLog final : public ScreenView {
 public:
  void on_text(std::string_view bytes, bool positioned) override {
    // P marks a positioned write and T the text flow; for line ends, f is forced and n is not.
    log += (positioned ? "P[" : "T[") + std::string(bytes) + "]";
  }
  void on_line_end(bool positioned, bool forced) override {
    log += std::string(positioned ? "P" : "T") + (forced ? "f" : "n") + ";";
  }
  void on_clear() override { log += "C;"; }
  void on_flush() override { log += "F;"; }
  std::string log;
};

TEST(Screen, TellsViewWhichWritesBelongToAPositionedUpdate) {
  Screen screen;
  EventLog view;
  screen.set_view(&view);
  screen.put_text("ab");
  screen.line_end();
  screen.locate(1, 79);
  // x and y fill columns 79 and 80. The wrap reaches the view as a forced line end between y and
  // z, still marked positioned.
  screen.put_text("xyz");  // wraps after column 80
  // A forced line end does not end the update, so q is still positioned.
  screen.forced_line_end();
  screen.put_text("q");
  screen.line_end();  // ends the update
  screen.put_text("r");
  // An update with nothing written leaves no event, and after end_positioned s belongs to the text
  // flow again.
  screen.locate(2, 1);
  screen.end_positioned();
  screen.put_text("s");
  screen.clear();
  screen.flush();
  EXPECT_EQ(view.log, "T[ab]Tn;P[xy]Pf;P[z]Pf;P[q]Pn;T[r]T[s]C;F;");
}

}  // namespace
}  // namespace cutbox
