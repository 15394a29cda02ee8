// The terminal renderer: the bytes it sends for a change, its throttle, and
// its repaint after a resize or a resume.
#include "app/terminal_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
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
  // At the end, every note after what the screen shows; the one below is erased.
  screen.finish();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[3], "WARNING\x1b[K\r\nSECOND\x1b[K\r\n\x1b[J\x1b[?25h");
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
