// The plain transcript of the screen for a redirected standard output.
#include "app/transcript_view.h"

#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"
#include "driver/progress_screen.h"

namespace cutbox {
namespace {

// Prints to a Screen and compares, byte for byte, what the attached TranscriptView hands to its
// sink. The view appends each chunk to out, and SetUp hands it to the screen before a test prints
// anything. Flowing text and messages reach out, while clears, the frame, the level bar and the
// figures updated in place leave no bytes there.
class TranscriptViewTest : public ::testing::Test {
 protected:
  void SetUp() override { screen.set_view(&view); }

  Screen screen;
  std::string out;
  // The sink reaches out through this, so out is declared before view: it is built earlier and
  // outlives it.
  TranscriptView view{[this](std::string_view bytes) { out.append(bytes); }};
};

TEST_F(TranscriptViewTest, HoldsTheTextFlowWithoutTheProgressUpdates) {
  screen.clear();
  for (int k = 0; k < 6; ++k) print(screen, {});
  print(screen, {Item::text("M =", Sep::kZone), Item::integer(3)});
  // The closing kZone keeps this line open and pads it to a zone of 14 columns: " 10 " takes 4,
  // then 10 spaces. The empty print that follows only ends the line, so no blank line appears.
  print(screen, {Item::text("A =", Sep::kZone), Item::number(10.0f, Sep::kZone)});
  print(screen, {});
  draw_frame(screen);
  update_level_bar(screen, 0);
  write_message(screen, kRibFailure);
  update_support_failures(screen, 1234567.0f);  // its count is moved to row 2 by the fit rule
  write_message(screen, kDegeneration);
  // An empty message still counts as a line: it is the lone line feed after "degeneration".
  write_message(screen, "");
  update_explored(screen, 0.0123f, 90.71336364746094f);
  update_level_bar(screen, 45);
  write_message(screen, kPermitableSetIsEmpty);
  screen.clear();
  print(screen, {});
  print(screen, {Item::text("THE RESULT OF OPTIMIZATION:")});
  screen.finish();

  EXPECT_EQ(out,
            "\n\n\n\n\n\n"
            "M ="
            "           "
            " 3 \n"
            "A ="
            "           "
            " 10 "
            "          \n"
            "RIB FAILURE\n"
            "degeneration\n"
            "\n"
            "PERMITABLE SET IS EMPTY\n"
            "\n"
            "THE RESULT OF OPTIMIZATION:\n");
  for (const char c : out) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b == '\n' || (b >= 32 && b <= 126)) << "byte " << int{b};
  }
}

TEST_F(TranscriptViewTest, OpenLineIsWrittenAtFlushAndEndedLater) {
  print(screen, {Item::text("A =", Sep::kZone), Item::number(10.0f, Sep::kZone)});
  // An open line is held back until something ends it or flush asks for it.
  EXPECT_EQ(out, "");
  screen.flush();
  EXPECT_EQ(out,
            "A ="
            "           "
            " 10 "
            "          ");
  // The flushed part must not come out twice: only the line feed is added.
  print(screen, {});
  EXPECT_EQ(out,
            "A ="
            "           "
            " 10 "
            "          \n");
}

TEST_F(TranscriptViewTest, NoteIsALineOfItsOwnAfterTheOpenLine) {
  print(screen, {Item::text("A =", Sep::kZone), Item::number(10.0f, Sep::kZone)});
  screen.note(kToleranceLost);
  screen.note("SEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL");
  print(screen, {Item::text("next")});
  EXPECT_EQ(out,
            "A ="
            "           "
            " 10 "
            "          \n" +
                std::string(kToleranceLost) + "\nSEARCH INTERRUPTED: THE RESULT MAY NOT BE OPTIMAL\nnext\n");
}

TEST_F(TranscriptViewTest, SixFrameRowsPassedOverAreNoLines) {
  screen.clear();
  pass_frame_rows(screen);
  // Six rows down from row 1, yet out stays empty, unlike six empty prints, which give six line
  // feeds.
  EXPECT_EQ(screen.cursor_row(), 7);
  print(screen, {Item::text("M =", Sep::kZone), Item::integer(3)});
  EXPECT_EQ(out,
            "M ="
            "           "
            " 3 \n");
}

TEST_F(TranscriptViewTest, LineEndForcedAfterTextIsKept) {
  // The number needs 14 columns, which do not fit after 70 characters.
  print(screen, {Item::text(std::string(70, 'x'), Sep::kJoin), Item::number(12345678.0f)});
  EXPECT_EQ(out, std::string(70, 'x') + "\n 1.234568E+07 \n");
}

TEST_F(TranscriptViewTest, ZoneLineEndAfterTextIsKept) {
  // After 60 characters the next zone would begin past column 70, too near the edge, so the
  // separator ends the line instead.
  print(screen, {Item::text(std::string(60, 'x'), Sep::kZone), Item::text("next")});
  EXPECT_EQ(out, std::string(60, 'x') + "\nnext\n");
}

}  // namespace
}  // namespace cutbox
