// The progress screen's frame, its field updates and where messages land.
#include "driver/progress_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"

namespace cutbox {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// The code is taken as unsigned char so that values above 127, such as 178 and 196, are written as
// they stand; the cast then gives the byte a row holds, one byte per column.
std::string run(unsigned char c, int n) { return std::string(static_cast<std::size_t>(n), static_cast<char>(c)); }

const std::string kTick = run(193, 1);

// A screen with the echo's first rows written, then the frame drawn over them.
class ProgressScreen : public ::testing::Test {
 protected:
  // Runs before each test on a screen of its own. The echo leaves text on rows 1 to 6, so blanks
  // found there later were written by the frame and not merely left over.
  void SetUp() override {
    for (int r = 1; r <= 6; ++r) {
      screen.put_text("echo text on row " + std::to_string(r));
      screen.line_end();
    }
    draw_frame(screen);
  }
  Screen screen;
};

TEST_F(ProgressScreen, EachFrameBlanksRowsOneToSixAndDrawsItsCaptionRulerAndLabels) {
  struct Case {
    const char* name;
    void (*draw)(Screen&);
    std::string caption, labels;
  };
  // Each label ends under its tick; the exact mode's frame drawn over the
  // search's leaves nothing of it.
  const Case cases[] = {
      {"search", draw_frame,
       "CURRENT RECURSION LEVEL: ", blanks(18) + "10" + blanks(18) + "20" + blanks(18) + "30" + blanks(18) + "40"},
      {"exact mode", draw_exact_frame, "VERTEX ENUMERATION, CANDIDATES DONE:",
       blanks(17) + "25%" + blanks(17) + "50%" + blanks(17) + "75%" + blanks(16) + "100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.draw(screen);
    EXPECT_EQ(screen.row_text(1), blanks(80));
    EXPECT_EQ(screen.row_text(2), c.caption + blanks(80 - static_cast<int>(c.caption.size())));
    EXPECT_EQ(screen.row_text(3), blanks(80));
    const std::string segment = run(196, 19) + kTick;
    EXPECT_EQ(screen.row_text(4), segment + segment + segment + segment);
    EXPECT_EQ(screen.row_text(5), c.labels);
    EXPECT_EQ(screen.row_text(6), blanks(80));
    EXPECT_EQ(screen.row_text(7), blanks(80));
    // A message before the first bar (an empty polytope) lands on row 6.
    EXPECT_EQ(screen.cursor_row(), 6);
    EXPECT_EQ(screen.cursor_column(), 1);
  }
}

TEST_F(ProgressScreen, LevelBarHasTwoColumnsPerLevelUpToSeventyNine) {
  struct Case {
    std::int16_t level;
    int bar;
  };
  // Level 39 gives 78 columns, the last full step. Level 40 would give 80 and is held at 79, as is
  // everything above it.
  const Case cases[] = {{0, 0}, {1, 2}, {10, 20}, {39, 78}, {40, 79}, {59, 79}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    update_level_bar(screen, 59);  // a longer bar first: the update must blank its rest
    update_level_bar(screen, c.level);
    EXPECT_EQ(screen.row_text(3), run(178, c.bar) + blanks(80 - c.bar));
    EXPECT_EQ(screen.row_text(6), run(196, 80));
    EXPECT_EQ(screen.row_text(2), "CURRENT RECURSION LEVEL: " + blanks(55));
    EXPECT_EQ(screen.cursor_row(), 6);
    // Column 81 means row 6 is full but the cursor has not wrapped yet. The next character wraps
    // to row 7, which the message tests below rely on.
    EXPECT_EQ(screen.cursor_column(), 81);
  }
}

TEST_F(ProgressScreen, VertexBarIsTheShareOfTheCandidatesDone) {
  draw_exact_frame(screen);
  struct Case {
    std::uint64_t done, total;
    int bar;
  };
  // Whole eightieths, rounded down; all of them reach column 80 (the largest
  // count of 40 variables does not overflow the product).
  const Case cases[] = {
      {0, 12, 0}, {1, 12, 6}, {3, 12, 20}, {11, 12, 73}, {12, 12, 80}, {0, 0, 80}, {40ULL << 38, 40ULL << 39, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.done);
    update_vertex_bar(screen, c.total, c.total == 0 ? 1 : c.total);  // a full bar first: the update must blank its rest
    update_vertex_bar(screen, c.done, c.total);
    EXPECT_EQ(screen.row_text(3), run(178, c.bar) + blanks(80 - c.bar));
    EXPECT_EQ(screen.row_text(6), run(196, 80));
    EXPECT_EQ(screen.row_text(2), "VERTEX ENUMERATION, CANDIDATES DONE:" + blanks(44));
  }
}

TEST_F(ProgressScreen, NegativeLevelPositionsOffTheScreen) {
  // Stays empty if nothing is thrown, so the comparison fails then too, not only on a different
  // reason.
  std::optional<StopReason> reason;
  try {
    update_level_bar(screen, -1);
  } catch (const FatalStop& stop) {
    reason = stop.reason;
  }
  EXPECT_EQ(reason, StopReason::kIllegalFunctionCall);
}

TEST_F(ProgressScreen, MessageAfterLevelBarLandsOnRowSeven) {
  update_level_bar(screen, 3);
  write_message(screen, "RIB FAILURE");
  EXPECT_EQ(screen.row_text(6), run(196, 80));
  EXPECT_EQ(screen.row_text(7), "RIB FAILURE" + blanks(69));
  EXPECT_EQ(screen.cursor_row(), 8);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// The notes a view is given, and nothing else.
class NoteLog final : public ScreenView {
 public:
  void on_text(std::string_view, bool) override {}
  void on_line_end(bool, bool) override {}
  void on_clear() override {}
  void on_flush() override {}
  // Stores an owned copy of the text, so the log does not depend on how long the viewed bytes
  // live.
  void on_note(std::string_view text) override { notes.emplace_back(text); }
  std::vector<std::string> notes;
};

TEST_F(ProgressScreen, OwnWarningIsANoteAndTheNextMessageLandsWhereItWouldWithoutIt) {
  NoteLog log;
  screen.set_view(&log);
  update_level_bar(screen, 3);
  // A copy of all rows, taken after the level bar; rows count from 1 and the vector from 0, hence
  // the r - 1 below.
  std::vector<std::string> before;
  for (int r = 1; r <= Screen::kRows; ++r) before.push_back(screen.row_text(r));
  write_message(screen, kToleranceLost);
  for (int r = 1; r <= Screen::kRows; ++r) EXPECT_EQ(screen.row_text(r), before[static_cast<std::size_t>(r - 1)]);
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_column(), 81);
  // The rib failure takes row 7 whole, as after the level bar alone.
  write_message(screen, kRibFailure);
  EXPECT_EQ(screen.row_text(7), "RIB FAILURE" + blanks(69));
  EXPECT_EQ(screen.row_text(8), blanks(80));
  // Exactly one entry: the warning went to the view as a note, the rib failure did not.
  EXPECT_EQ(log.notes, std::vector<std::string>{std::string(kToleranceLost)});
  EXPECT_TRUE(is_own_warning(kToleranceLost));
  EXPECT_FALSE(is_own_warning(kRibFailure));
}

TEST_F(ProgressScreen, SupportFailureUpdateWritesFromColumnFiftyFive) {
  update_support_failures(screen, 3.0f);
  EXPECT_EQ(screen.row_text(1), blanks(54) + "SUPPORT FAILURES = 3 " + blanks(5));
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(ProgressScreen, DegenerationAfterSupportFailureOverwritesRowTwoAndEmptyLineGoesToRowFour) {
  update_support_failures(screen, 1.0f);
  write_message(screen, "degeneration");
  write_message(screen, "");
  // The message's 12 letters cover "CURRENT RECU" and leave the rest of the row, since writing
  // does not blank what follows. The empty message then only ends row 3.
  EXPECT_EQ(screen.row_text(2), "degenerationRSION LEVEL: " + blanks(55));
  EXPECT_EQ(screen.row_text(3), blanks(80));
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(ProgressScreen, SupportFailureCountTooWideMovesToRowTwo) {
  update_support_failures(screen, 1234567.0f);  // " 1234567 " is nine characters, eight remain
  // The label ends at column 72. The number is not split but moves whole to row 2, where its nine
  // characters cover "CURRENT R".
  EXPECT_EQ(screen.row_text(1), blanks(54) + "SUPPORT FAILURES =" + blanks(8));
  EXPECT_EQ(screen.row_text(2), " 1234567 ECURSION LEVEL: " + blanks(55));
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(ProgressScreen, ExploredBelowOneTenthUsesTheTemplate) {
  update_explored(screen, 0.0123f, 90.71336364746094f);
  EXPECT_EQ(screen.row_text(1), "EXPLORED DOMAIN  0.01230 %" + blanks(2) + " CRITERION = 90.71336 " + blanks(30));
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(ProgressScreen, ExploredOfOneTenthOrMoreIsAPlainNumber) {
  struct Case {
    // 0.1 is the boundary itself and already takes the plain form, without a leading zero.
    single percent;
    const char* field;
  };
  // Column 29 onwards belongs to the criterion, written after the percentage.
  const Case cases[] = {{0.1f, "EXPLORED DOMAIN  .1 %       "}, {12.5f, "EXPLORED DOMAIN  12.5 %     "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    screen.clear();
    update_explored(screen, c.percent, -1e38f);
    EXPECT_EQ(screen.row_text(1).substr(0, 28), c.field);
    EXPECT_EQ(screen.row_text(1).substr(28), " CRITERION =-1E+38       " + blanks(27));
  }
}

TEST_F(ProgressScreen, WideCriterionBlanksTheStartOfSupportFailures) {
  update_support_failures(screen, 3.0f);
  update_explored(screen, 50.0f, 12345678.0f);
  // The criterion field runs from column 29 to 60, trailing blanks included, while the other label
  // starts at 55, so its first six letters are lost.
  EXPECT_EQ(screen.row_text(1).substr(28), " CRITERION = 1.234568E+07       T FAILURES = 3 " + blanks(5));
}

TEST_F(ProgressScreen, MessagesPastRowTwentyFourScrollTheWholeScreen) {
  update_level_bar(screen, 2);
  for (int k = 1; k <= 19; ++k) write_message(screen, "RIB FAILURE " + std::to_string(k));
  // Messages 1..18 fill rows 7..24; the line ends of messages 18 and 19
  // scroll twice, so the bar of row 3 is now on row 1.
  EXPECT_EQ(screen.row_text(1), run(178, 4) + blanks(76));
  EXPECT_EQ(screen.row_text(2),
            run(196, 19) + kTick + run(196, 19) + kTick + run(196, 19) + kTick + run(196, 19) + kTick);
  EXPECT_EQ(screen.row_text(4), run(196, 80));
  EXPECT_EQ(screen.row_text(5), "RIB FAILURE 1" + blanks(67));
  EXPECT_EQ(screen.row_text(23), "RIB FAILURE 19" + blanks(66));
  EXPECT_EQ(screen.row_text(24), blanks(80));
  EXPECT_EQ(screen.cursor_row(), 24);
}

}  // namespace
}  // namespace cutbox
