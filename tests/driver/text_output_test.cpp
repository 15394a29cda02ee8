// Renderings of items and the zone, join and fit rules on the screen and the file.
#include "driver/text_output.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "driver/result_file.h"
#include "driver/screen.h"

namespace cutbox {
namespace {

// Checks the exact characters that single values, integers and item lists become, first as bare
// strings, then through print on a result file and on a screen. A list is laid out left to right,
// and the separator after each item decides whether the next one follows directly, starts at the
// next 14-column zone or goes to a new line. The file lets a line grow without limit, while the
// screen has 80 columns and so adds wrapping and fit rules.
struct NumberCase {
  single value;
  const char* text;
};

TEST(NumberText, RendersSevenSignificantDigitsInFixedOrExponentForm) {
  // In these cases a value stays in fixed form while its digits need no more than seven places on
  // either side of the point. So 1e-7 is written out, but 1.5e-7 and 0.00012345 need eight
  // decimals and go to exponent form, as does 1e7 with its eight integer digits. Negative zero
  // loses its sign.
  const NumberCase cases[] = {
      {10.0f, " 10 "},
      {2.5f, " 2.5 "},
      {-5.0f, "-5 "},
      {0.01f, " .01 "},
      {0.0000015f, " .0000015 "},
      {1234567.0f, " 1234567 "},
      {12345678.0f, " 1.234568E+07 "},
      {0.00012345f, " 1.2345E-04 "},
      {1e-8f, " 1E-08 "},
      {-1e38f, "-1E+38 "},
      {90.71336364746094f, " 90.71336 "},
      {0.1f, " .1 "},
      {100.0f, " 100 "},
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {7.0f, " 7 "},
      {-0.05f, "-.05 "},
      {0.5f, " .5 "},
      {0.000005f, " .000005 "},
      {0.0001f, " .0001 "},
      {1e-7f, " .0000001 "},
      {1.5e-7f, " 1.5E-07 "},
      {9999999.0f, " 9999999 "},
      {1e7f, " 1E+07 "},
      {99999992.0f, " 9.999999E+07 "},
      {FLT_MAX, " 3.402823E+38 "},
      {-FLT_MAX, "-3.402823E+38 "},
      {FLT_MIN, " 1.175494E-38 "},
      {FLT_TRUE_MIN, " 1.401298E-45 "},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

TEST(NumberText, HalfAtSeventhDigitRoundsAwayFromZero) {
  // Each value is exact in binary, with 5 as its eighth digit and nothing after;
  // rounding a tie to even would give the digit below in the last three.
  const NumberCase cases[] = {
      {16777215.0f, " 1.677722E+07 "}, {12345685.0f, " 1.234569E+07 "}, {1234566.5f, " 1234567 "},
      {123456.25f, " 123456.3 "},      {-123456.25f, "-123456.3 "},
  };
  // The negative case shows that the rounding works on the magnitude: -123456.25 goes down to
  // -123456.3.
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

TEST(IntegerText, HasSignPositionAndTrailingBlank) {
  struct Case {
    std::int16_t value;
    const char* text;
  };
  // The last two cases are the ends of the 16-bit range; 32768, the magnitude of -32768, does not
  // itself fit in that type.
  const Case cases[] = {{3, " 3 "}, {-12, "-12 "}, {0, " 0 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(integer_text(c.value), c.text);
  }
}

TEST(TemplatedText, WritesOnePositionBeforeThePointAndFiveAfter) {
  // A minus sign uses up the single position before the point, so -0.05 loses its leading zero. A
  // number that needs more positions gets a % in front. This is decided after rounding: -0.999996
  // becomes -1.00000, which needs two positions.
  const NumberCase cases[] = {
      {0.0123f, " 0.01230 "},    {0.0f, " 0.00000 "},      {-0.05f, " -.05000 "},    {12.3f, " %12.30000 "},
      {0.05f, " 0.05000 "},      {0.000005f, " 0.00000 "},  // the single lies just below 0.000005
      {0.015625f, " 0.01563 "},                             // an exact half at the sixth decimal rounds up
      {-0.015625f, " -.01563 "}, {5.5f, " 5.50000 "},      {0.999996f, " 1.00000 "}, {-0.999996f, " %-1.00000 "},
      {-0.000001f, " 0.00000 "},  // rounds to zero, which has no sign
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(templated_text(c.value), c.text);
  }
}

class FileList : public ::testing::Test {
 protected:
  ResultFile file;  // never opened: keeps the bytes in memory
};

// Columns count from 0: three characters and eleven blanks put the sign position at 14 and the
// digit at 15.
TEST_F(FileList, ZoneAfterShortTextPutsNumberSignInColumnFourteen) {
  print(file, {Item::text("M =", Sep::kZone), Item::integer(3)});
  EXPECT_EQ(file.contents(),
            "M ="
            "           "
            " 3 \r\n");
}

TEST_F(FileList, TrailingZoneLeavesLineOpenWithItsBlanks) {
  print(file, {Item::text("A =", Sep::kZone), Item::number(10.0f, Sep::kZone)});
  EXPECT_EQ(file.column(), 28);
  // An empty list only ends the open line; the blanks already written up to column 28 stay in the
  // bytes.
  print(file, {});
  EXPECT_EQ(file.contents(),
            "A ="
            "           "
            " 10 "
            "          \r\n");
}

TEST_F(FileList, EchoLinesKeepDigitsInTheirColumns) {
  print(file, {Item::integer(3, Sep::kZone), Item::number(-5.0f, Sep::kZone), Item::number(5.0f)});
  // The label and number take 8 + 5 = 13 columns, so the zone adds just one blank.
  print(file, {Item::text("DELTA1 =", Sep::kJoin), Item::number(0.01f, Sep::kZone),
               Item::text("DELTA_FUNC =", Sep::kJoin), Item::number(0.001f)});
  print(file, {Item::text("SUM OF RECURSIONS = ", Sep::kJoin), Item::number(7.0f, Sep::kZone),
               Item::text("DEPTH OF RECURSION = ", Sep::kJoin), Item::number(3.0f)});
  EXPECT_EQ(file.contents(),
            " 3            -5             5 \r\n"
            "DELTA1 = .01  DELTA_FUNC = .001 \r\n"
            "SUM OF RECURSIONS =  7      DEPTH OF RECURSION =  3 \r\n");
}

TEST_F(FileList, ZonesGoOnPastEightyColumnsWithoutFitRule) {
  // Column 56 is already a zone start (4 x 14), yet the separator still moves on a whole zone, to
  // 70.
  print(file, {Item::text(std::string(56, 'x'), Sep::kZone)});
  EXPECT_EQ(file.column(), 70);
  print(file, {Item::text("", Sep::kZone)});
  EXPECT_EQ(file.column(), 84);
  print(file, {Item::number(12345678.0f)});
  EXPECT_EQ(file.contents(), std::string(56, 'x') + std::string(28, ' ') + " 1.234568E+07 \r\n");
}

TEST(ScreenList, ZoneFromColumnFortyTwoToFiftyFiveMovesToFiftySix) {
  for (const int start : {42, 50, 55}) {
    SCOPED_TRACE(start);
    Screen screen;
    print(screen, {Item::text(std::string(static_cast<std::size_t>(start), 'x'), Sep::kZone)});
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.column(), 56);
  }
}

// The next zone would start at 70 and run to 84, past the screen's 80 columns, so the separator
// ends the line instead.
TEST(ScreenList, ZoneAtColumnFiftySixOrMoreEndsTheLine) {
  // With 80 characters the row is full but the cursor has not wrapped yet, so the row advances
  // once, not twice.
  for (const int start : {56, 60, 79, 80}) {
    SCOPED_TRACE(start);
    Screen screen;
    print(screen, {Item::text(std::string(static_cast<std::size_t>(start), 'x'), Sep::kZone)});
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.row_text(1), std::string(static_cast<std::size_t>(start), 'x') +
                                      std::string(static_cast<std::size_t>(80 - start), ' '));
  }
}

TEST(ScreenList, FitRuleMovesAnItemThatDoesNotFitToTheNextLine) {
  Screen screen;
  // The number takes 14 characters with its sign position and trailing blank, and 70 + 14 exceeds
  // 80.
  print(screen, {Item::text(std::string(70, 'x'), Sep::kJoin), Item::number(12345678.0f)});
  EXPECT_EQ(screen.row_text(1), std::string(70, 'x') + std::string(10, ' '));
  EXPECT_EQ(screen.row_text(2), " 1.234568E+07 " + std::string(66, ' '));
  EXPECT_EQ(screen.cursor_row(), 3);
}

TEST(ScreenList, ItemThatFitsExactlyStaysOnTheLine) {
  Screen screen;
  // Here 66 + 14 is exactly 80. The cursor then rests at column 81 of the same row, and the wrap
  // waits for further output.
  print(screen, {Item::text(std::string(66, 'x'), Sep::kJoin), Item::number(12345678.0f, Sep::kJoin)});
  EXPECT_EQ(screen.row_text(1), std::string(66, 'x') + " 1.234568E+07 ");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 81);
}

TEST(ScreenList, FitRuleDoesNotApplyAtColumnZero) {
  Screen screen;
  // A text longer than a row would not fit on the next line either, so it starts at once and
  // breaks after 80 characters.
  print(screen, {Item::text(std::string(85, 'y'))});
  EXPECT_EQ(screen.row_text(1), std::string(80, 'y'));
  EXPECT_EQ(screen.row_text(2).substr(0, 6), "yyyyy ");
  EXPECT_EQ(screen.cursor_row(), 3);
}

TEST(ScreenList, EightyCharacterLineThenLineEndMovesOneRowDown) {
  Screen screen;
  for (int k = 0; k < 8; ++k) print(screen, {Item::text("0123456789", Sep::kJoin)});
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 81);
  // The line end uses up the waiting wrap; had the cursor wrapped on the eightieth character, row
  // 2 would be left blank.
  print(screen, {});
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.row_text(2), std::string(80, ' '));
}

TEST(ScreenList, TemplatedNumberIgnoresFitRule) {
  Screen screen;
  // The nine-character field starts at column 75, so five characters stay on row 1 and the rest
  // run on to row 2.
  print(screen, {Item::text(std::string(75, 'x'), Sep::kJoin), Item::templated(0.0123f, Sep::kJoin)});
  EXPECT_EQ(screen.row_text(1), std::string(75, 'x') + " 0.01");
  EXPECT_EQ(screen.row_text(2).substr(0, 5), "230  ");
}

TEST(ScreenList, PrintLineOfEmptyTextIsAnEmptyLine) {
  Screen screen;
  print_line(screen, "RIB FAILURE");
  // The empty text still takes up row 2, which leaves the cursor on row 3.
  print_line(screen, "");
  EXPECT_EQ(screen.row_text(1).substr(0, 12), "RIB FAILURE ");
  EXPECT_EQ(screen.cursor_row(), 3);
}

}  // namespace
}  // namespace cutbox
