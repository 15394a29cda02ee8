// The terminal renderer: the bytes it sends for a change, its throttle, and
// its repaint after a resize or a resume.
#include "app/terminal_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cutbox {
namespace {

using std::chrono::milliseconds;

// A screen drawn through a view whose writes and clock the test holds.
class TerminalViewTest : public ::testing::Test {
 protected:
  void SetUp() override { screen.set_view(&view); }
  void advance(int ms) { now += milliseconds(ms); }

  Screen screen;
  std::vector<std::string> writes;
  std::chrono::steady_clock::time_point now{};
  // The terminal's size after a resize or a resume, taken by the view's next call.
  std::optional<TerminalSize> resized;
  TerminalView view{screen, [this](std::string_view bytes) { writes.emplace_back(bytes); }, [this] { return now; },
                    [this] { return std::exchange(resized, std::nullopt); }};
};

TEST_F(TerminalViewTest, FirstFrameClearsTheNormalScreenAndDrawsTheText) {
  screen.put_text("AB");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "\x1b[H\x1b[2J\x1b[1;1HAB\x1b[1;3H");
}

TEST_F(TerminalViewTest, SendsOnlyChangedCellsWithUtf8GlyphsInOneWrite) {
  screen.put_text("AB");
  advance(10);
  screen.locate(3, 5);
  screen.put_text("\xB2\xC4\xC1");  // dark shade, horizontal line, tick
  screen.locate(1, 1);
  screen.put_text("AX");  // "A" is already shown
  EXPECT_EQ(writes.size(), 1u);
  screen.flush();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[1;2HX\x1b[3;5H\xE2\x96\x93\xE2\x94\x80\xE2\x94\xB4\x1b[1;3H");
}

TEST_F(TerminalViewTest, FlushWithNothingChangedSendsNothing) {
  screen.put_text("AB");
  screen.flush();
  screen.locate(1, 1);
  screen.put_text("AB");
  screen.locate(1, 3);
  screen.flush();
  EXPECT_EQ(writes.size(), 1u);
}

TEST_F(TerminalViewTest, CursorMoveAloneSendsOnlyTheMove) {
  screen.put_text("AB");
  screen.locate(10, 20);
  screen.flush();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[10;20H");
}

TEST_F(TerminalViewTest, DrawsAtMostOneFramePerFortyMilliseconds) {
  screen.put_text("A");
  advance(39);
  screen.put_text("B");
  screen.line_end();
  EXPECT_EQ(writes.size(), 1u);
  advance(1);
  screen.put_text("C");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[1;2HB\x1b[2;1HC\x1b[2;2H");
}

TEST_F(TerminalViewTest, IdleDrawsPendingChangesOnceTheIntervalHasPassed) {
  screen.put_text("A");
  advance(10);
  screen.put_text("B");
  advance(10);
  screen.idle();
  EXPECT_EQ(writes.size(), 1u);
  advance(30);
  screen.idle();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[1;2HB\x1b[1;3H");
  advance(100);
  screen.idle();
  EXPECT_EQ(writes.size(), 2u);
}

TEST_F(TerminalViewTest, ClearingTheScreenBlanksOnlyTheCellsThatWereShown) {
  screen.put_text("AB");
  advance(50);
  screen.clear();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[1;1H  \x1b[1;1H");
}

TEST_F(TerminalViewTest, FinishAfterColumnEightyLeavesShownCursorOnNextRow) {
  screen.put_text("AB");
  advance(5);
  screen.locate(6, 80);
  screen.put_text("Z");
  screen.finish();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[6;80HZ\x1b[6;80H\x1b[7;1H\x1b[?25h");
}

TEST_F(TerminalViewTest, FinishAfterColumnEightyOfLastRowStartsANewLine) {
  screen.locate(24, 80);
  screen.put_text("Z");
  advance(50);
  screen.finish();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\r\n\x1b[?25h");
}

TEST_F(TerminalViewTest, FinishLeavesCursorAtTheVirtualCursor) {
  screen.put_text("THE RESULT");
  screen.line_end();
  screen.finish();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[2;1H\x1b[?25h");
}

TEST_F(TerminalViewTest, ResumedOrResizedTerminalGetsEveryCellAtTheNextCall) {
  screen.put_text("AB");
  screen.flush();
  // Nothing changed on the screen, but the terminal may show anything.
  resized = TerminalSize{25, 80};
  screen.idle();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[H\x1b[2J\x1b[1;1HAB\x1b[1;3H");
}

TEST_F(TerminalViewTest, TooSmallTerminalShowsOneLineUntilItIsLargeEnoughAgain) {
  screen.put_text("AB");
  advance(50);
  resized = TerminalSize{20, 60};
  screen.put_text("C");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[H\x1b[2Jcutbox: the screen needs 80x24, the terminal is 60x20\r\n");
  // Nothing of the screen is drawn over the line meanwhile; a smaller size
  // still is said again.
  advance(50);
  screen.put_text("D");
  screen.flush();
  EXPECT_EQ(writes.size(), 2u);
  resized = TerminalSize{24, 79};
  screen.idle();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2], "\x1b[H\x1b[2Jcutbox: the screen needs 80x24, the terminal is 79x24\r\n");
  resized = TerminalSize{24, 80};
  screen.idle();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[3], "\x1b[H\x1b[2J\x1b[1;1HABCD\x1b[1;5H");
}

TEST_F(TerminalViewTest, FinishOnATooSmallTerminalLeavesTheLineAndShowsTheCursor) {
  screen.put_text("AB");
  resized = TerminalSize{10, 40};
  screen.finish();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1], "\x1b[H\x1b[2Jcutbox: the screen needs 80x24, the terminal is 40x10\r\n");
  EXPECT_EQ(writes[2], "\x1b[?25h");
}

TEST_F(TerminalViewTest, NoteStandsBelowTheScreenOnATallerTerminalAndFollowsItAtTheEnd) {
  view.set_terminal_rows(25);
  screen.put_text("AB");
  screen.note("WARNING");
  ASSERT_EQ(writes.size(), 2u);
  // Row 25 only, the cursor back where it was; no cell of the screen is touched.
  EXPECT_EQ(writes[1], "\x1b[25;1HWARNING\x1b[K\x1b[1;3H");
  screen.line_end();
  screen.note("SECOND");
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2], "\x1b[25;1HSECOND\x1b[K\x1b[2;1H");
  // At the end, every note after what the screen shows; the one below is
  // erased first, and nothing else of the terminal.
  screen.finish();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[3], "\x1b[25;1H\x1b[K\x1b[2;1HWARNING\x1b[K\r\nSECOND\x1b[K\r\n\x1b[?25h");
}

TEST_F(TerminalViewTest, NoteOnATerminalOfTheScreensSizeWaitsForTheEnd) {
  screen.put_text("AB");
  screen.note("WARNING");
  ASSERT_EQ(writes.size(), 1u);
  // After text the notes start a line of their own.
  screen.finish();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\r\nWARNING\x1b[K\r\n\x1b[?25h");
  // Shown once: a second end (a stop after the report) has none to show.
  screen.finish();
  EXPECT_EQ(writes.back(), "\x1b[?25h");
}

TEST_F(TerminalViewTest, RepaintDrawsTheNoteBelowTheScreenAgain) {
  screen.put_text("AB");
  screen.note("WARNING");
  resized = TerminalSize{30, 100};
  screen.flush();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[H\x1b[2J\x1b[1;1HAB\x1b[25;1HWARNING\x1b[K\x1b[1;3H");
}

const std::string kHintRow = "Ctrl-C stops and reports the best point so far\x1b[K";

// A screen and its view on a terminal of `terminal_rows`, for the tests of a
// table of terminals.
struct DrawnScreen {
  explicit DrawnScreen(int terminal_rows) {
    screen.set_view(&view);
    view.set_terminal_rows(terminal_rows);
  }
  Screen screen;
  std::vector<std::string> writes;
  std::chrono::steady_clock::time_point now{};
  TerminalView view{screen, [this](std::string_view bytes) { writes.emplace_back(bytes); }, [this] { return now; }};
};

TEST_F(TerminalViewTest, RowsBelowTheScreenShowTheTimeTheEstimateAndTheStopHintWhileTheRunSearches) {
  view.set_terminal_rows(30);
  screen.put_text("AB");
  writes.clear();
  // Nothing below the screen until the search's first figure.
  advance(1500);
  screen.idle();
  EXPECT_TRUE(writes.empty());
  view.on_level(0);
  screen.idle();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "\x1b[25;1HELAPSED 0:01\x1b[K\x1b[26;1H" + kHintRow + "\x1b[1;3H");
  // Within the second nothing is sent; the next one rewrites the time's row alone.
  advance(400);
  view.on_exact_estimate(170);
  screen.idle();
  EXPECT_EQ(writes.size(), 1u);
  advance(200);
  screen.idle();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[25;1HELAPSED 0:02   --exact ENDS WITHIN ABOUT 3 MINUTES\x1b[K\x1b[1;3H");
  // A note takes the first row below the screen, the others move down a row.
  screen.note("WARNING");
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2],
            "\x1b[25;1HWARNING\x1b[K\x1b[26;1HELAPSED 0:02   --exact ENDS WITHIN ABOUT 3 MINUTES\x1b[K"
            "\x1b[27;1H" +
                kHintRow + "\x1b[1;3H");
  // Beyond the exact mode's reach the estimate goes.
  view.on_exact_estimate(std::numeric_limits<double>::quiet_NaN());
  advance(1000);
  screen.idle();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[3], "\x1b[26;1HELAPSED 0:03\x1b[K\x1b[1;3H");
  // The result's clear ends the search: its rows go, the note stays.
  advance(50);
  screen.clear();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[4], "\x1b[1;1H  \x1b[26;1H\x1b[K\x1b[27;1H\x1b[K\x1b[1;1H");
}

TEST_F(TerminalViewTest, TheExactModesTimeLeftStandsBesideTheTimeAndShortTerminalsShowWhatFits) {
  struct Case {
    int rows;
    bool note;
    double seconds_left;
    std::string frame;  // below the screen, once a second has passed
  };
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {24, false, 130, ""},
      {25, false, 130, "\x1b[25;1HELAPSED 0:01   ABOUT 2 MINUTES LEFT\x1b[K\x1b[1;3H"},
      // Without an estimate the hint fits beside the time.
      {25, false, unknown, "\x1b[25;1HELAPSED 0:01   " + kHintRow + "\x1b[1;3H"},
      // The note comes first.
      {25, true, 130, ""},
      {26, true, 130, "\x1b[26;1HELAPSED 0:01   ABOUT 2 MINUTES LEFT\x1b[K\x1b[1;3H"},
      {27, false, 130, "\x1b[25;1HELAPSED 0:01   ABOUT 2 MINUTES LEFT\x1b[K\x1b[26;1H" + kHintRow + "\x1b[1;3H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.note ? " with a note" : "") + " " + std::to_string(c.seconds_left));
    DrawnScreen d(c.rows);
    d.screen.put_text("AB");
    if (c.note) d.screen.note("WARNING");
    d.writes.clear();
    d.now += milliseconds(1000);
    d.view.on_vertices(1, 4, c.seconds_left);
    d.screen.idle();
    EXPECT_EQ(d.writes.empty() ? std::string{} : d.writes[0], c.frame);
  }
}

TEST_F(TerminalViewTest, AtTheEndTheRowsBelowAreClearedAndTheCursorGoesBelowEveryRowUsed) {
  struct Case {
    int terminal_rows;
    int echo_rows;
    std::string err;    // on standard error after the stop's text
    std::string leave;  // what leave() sends then
  };
  const std::string three_rows = std::string(200, 'e') + "\n";
  const Case cases[] = {
      // The stop's text from row 7 ends on row 10, over the echo down to row 12.
      {30, 12, "", "\x1b[13;1H"},
      // The echo ends above where the text does: the cursor is below it already.
      {30, 8, "", ""},
      // A line of standard error that wraps from row 10 to row 12, past the echo.
      {30, 11, three_rows, ""},
      {30, 13, three_rows, "\x1b[14;1H"},
      // Used to the last row of the terminal: the next line scrolls it up.
      {24, 24, "", "\x1b[24;1H\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal_rows * 100 + c.echo_rows);
    DrawnScreen d(c.terminal_rows);
    for (int r = 1; r <= c.echo_rows; ++r) {
      d.screen.locate(r, 1);
      d.screen.put_text("ECHO");
    }
    d.screen.locate(7, 1);
    d.view.on_level(0);
    d.now += milliseconds(1000);
    d.screen.idle();
    d.writes.clear();
    d.screen.finish();
    ASSERT_EQ(d.writes.size(), 1u);
    // The rows below are erased one by one: the echo rows under the cursor stay.
    EXPECT_EQ(d.writes[0], c.terminal_rows > 25 ? "\x1b[25;1H\x1b[K\x1b[26;1H\x1b[K\x1b[7;1H\x1b[?25h" : "\x1b[?25h");
    d.view.write_after("\n\nSTOP in module CUTBOX   at address 0001:0000\n");
    d.view.write_after("\a");
    d.view.follow(c.err);
    d.writes.clear();
    d.view.leave();
    EXPECT_EQ(d.writes.empty() ? std::string{} : d.writes[0], c.leave);
  }
}

TEST_F(TerminalViewTest, AfterTheNotesTheCursorIsBelowThemAndLeaveSendsNothing) {
  view.set_terminal_rows(30);
  screen.put_text("THE RESULT");
  screen.line_end();
  screen.note("TIME LIMIT REACHED: THE RESULT MAY NOT BE OPTIMAL");
  screen.finish();
  writes.clear();
  view.leave();
  EXPECT_TRUE(writes.empty());
}

TEST(TerminalViewClock, BringsTheTimeUpToDateWhileTheScreenIsLeftAloneAndStopsAtTheEnd) {
  Screen screen;
  std::mutex mutex;
  std::string sent;
  TerminalView view(screen, [&](std::string_view bytes) {
    const std::lock_guard lock(mutex);
    sent += bytes;
  });
  screen.set_view(&view);
  view.set_terminal_rows(26);
  screen.put_text("AB");
  view.on_level(0);
  view.start_clock();
  const auto shown = [&] {
    const std::lock_guard lock(mutex);
    return sent.find("\x1b[25;1HELAPSED 0:01\x1b[K\x1b[26;1H" + kHintRow + "\x1b[1;3H") != std::string::npos;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!shown() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(shown()) << sent;
  // The screen changing meanwhile, past the clock's next second (for the
  // thread sanitizer to watch the two threads).
  const auto busy_until = std::chrono::steady_clock::now() + milliseconds(1200);
  for (int i = 0; std::chrono::steady_clock::now() < busy_until; ++i) {
    screen.locate(2, 1);
    screen.put_text(std::to_string(i % 10));
    screen.idle();
  }
  screen.finish();
  const std::lock_guard lock(mutex);
  EXPECT_EQ(sent.substr(sent.size() - 6), "\x1b[?25h");
}

TEST(TerminalViewGlyph, MapsTheProgressCharactersToUnicodeBoxDrawing) {
  EXPECT_EQ(TerminalView::glyph(178), "\xE2\x96\x93");
  EXPECT_EQ(TerminalView::glyph(196), "\xE2\x94\x80");
  EXPECT_EQ(TerminalView::glyph(193), "\xE2\x94\xB4");
  EXPECT_EQ(TerminalView::glyph(' '), " ");
  EXPECT_EQ(TerminalView::glyph('~'), "~");
  EXPECT_EQ(TerminalView::glyph('%'), "%");
}

TEST(TerminalViewGlyph, AsciiSetDrawsTheBarAndRulerInPlainCharacters) {
  EXPECT_EQ(TerminalView::glyph(178, GlyphSet::kAscii), "#");
  EXPECT_EQ(TerminalView::glyph(196, GlyphSet::kAscii), "-");
  EXPECT_EQ(TerminalView::glyph(193, GlyphSet::kAscii), "+");
  EXPECT_EQ(TerminalView::glyph('A', GlyphSet::kAscii), "A");
  EXPECT_EQ(TerminalView::glyph(200, GlyphSet::kAscii), "?");
}

}  // namespace
}  // namespace cutbox
