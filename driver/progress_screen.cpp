// The progress screen's frame and field updates, written at fixed positions.
#include "driver/progress_screen.h"

#include <string>
#include <string_view>

#include "base/messages.h"
#include "driver/text_output.h"

namespace cutbox {
namespace {

// Two columns per recursion level; the bar stops one column short of the row
// so that level 40 and deeper do not reach the last tick.
constexpr int kColumnsPerLevel = 2;
constexpr int kLongestBar = 79;
// The ruler's ticks stand every 20 columns, under the ends of the bars of
// levels 10, 20, 30 and 40.
constexpr int kTickSpacing = 20;
constexpr int kFrameRows = 6;

std::string repeated(unsigned char c, int count) {
  return std::string(static_cast<std::size_t>(count > 0 ? count : 0), static_cast<char>(c));
}

}  // namespace

void pass_frame_rows(Screen& screen) {
  for (int r = 1; r <= kFrameRows; ++r) {
    screen.begin_positioned();
    print_line(screen, "");
  }
}

namespace {

// Rows 1-6 blanked, the caption on row 2 and the ruler on row 4.
void draw_caption_and_ruler(Screen& screen, std::string_view caption) {
  const std::string ten_blanks(10, ' ');
  for (int r = 1; r <= kFrameRows; ++r) {
    screen.locate(r, 1);
    for (int k = 0; k < 8; ++k) print(screen, {Item::text(ten_blanks, Sep::kJoin)});
  }
  screen.locate(2, 1);
  print(screen, {Item::text(caption)});

  screen.locate(4, 1);
  const std::string segment = repeated(kHorizontalLine, kTickSpacing - 1) + repeated(kTickUp, 1);
  for (int k = 0; k < Screen::kColumns / kTickSpacing; ++k) print(screen, {Item::text(segment, Sep::kJoin)});
}

}  // namespace

void draw_frame(Screen& screen) {
  draw_caption_and_ruler(screen, "CURRENT RECURSION LEVEL: ");
  // The labels render with their sign blank and trailing blank, which puts
  // their digits under the ticks in columns 19-20, 39-40 and 59-60.
  screen.locate(5, 1);
  print(screen, {Item::text(" ", Sep::kJoin)});
  const std::string sixteen_blanks(16, ' ');
  for (int k = 1; k <= 3; ++k)
    print(screen,
          {Item::text(sixteen_blanks, Sep::kJoin), Item::integer(static_cast<std::int16_t>(10 * k), Sep::kJoin)});
  screen.locate(5, 79);
  print(screen, {Item::text("40")});
}

void draw_exact_frame(Screen& screen) {
  draw_caption_and_ruler(screen, "VERTEX ENUMERATION, CANDIDATES DONE:");
  screen.locate(5, 1);
  std::string labels(Screen::kColumns, ' ');
  for (int k = 1; k <= Screen::kColumns / kTickSpacing; ++k) {
    const std::string label = std::to_string(100 * k * kTickSpacing / Screen::kColumns) + "%";
    labels.replace(static_cast<std::size_t>(k * kTickSpacing) - label.size(), label.size(), label);
  }
  print(screen, {Item::text(labels)});
}

void update_vertex_bar(Screen& screen, std::uint64_t done, std::uint64_t total) {
  // Whole columns only: the bar reaches column 80 when every candidate is done.
  const auto W = static_cast<int>(total == 0 || done >= total ? Screen::kColumns : done * Screen::kColumns / total);
  screen.locate(3, 1);
  print(screen, {Item::text(repeated(kDarkShade, W) + repeated(' ', Screen::kColumns - W), Sep::kJoin)});
  screen.locate(6, 1);
  print(screen, {Item::text(repeated(kHorizontalLine, Screen::kColumns), Sep::kJoin)});
  screen.end_positioned();
}

void update_level_bar(Screen& screen, std::int16_t LEVEL) {
  int W = kColumnsPerLevel * LEVEL;
  if (W > kLongestBar) W = kLongestBar;
  screen.locate(3, 1);
  print(screen, {Item::text(repeated(kDarkShade, W), Sep::kJoin)});
  screen.locate(3, W + 1);
  print(screen, {Item::text(repeated(' ', Screen::kColumns - W), Sep::kJoin)});
  screen.locate(6, 1);
  print(screen, {Item::text(repeated(kHorizontalLine, Screen::kColumns), Sep::kJoin)});
  screen.end_positioned();
  if (ScreenView* view = screen.view()) view->on_level(LEVEL);
  screen.idle();
}

void update_support_failures(Screen& screen, single SUPPORT_FAILURES) {
  screen.locate(1, 55);
  print(screen, {Item::text("SUPPORT FAILURES =", Sep::kJoin), Item::number(SUPPORT_FAILURES)});
  screen.idle();
}

void update_explored(Screen& screen, single EXPLORED_PERCENT, single CRITERION) {
  screen.locate(1, 1);
  print(screen, {Item::text("EXPLORED DOMAIN ", Sep::kJoin)});
  // The single 0.1 itself is not below 0.1 and takes the plain form.
  if (EXPLORED_PERCENT < 0.1f)
    print(screen, {Item::templated(EXPLORED_PERCENT, Sep::kJoin)});
  else
    print(screen, {Item::number(EXPLORED_PERCENT, Sep::kJoin)});
  print(screen, {Item::text("%          ")});
  screen.locate(1, 29);
  print(screen, {Item::text(" CRITERION =", Sep::kJoin), Item::number(CRITERION, Sep::kJoin), Item::text("      ")});
  if (ScreenView* view = screen.view()) view->on_explored(EXPLORED_PERCENT, CRITERION);
  screen.idle();
}

void write_message(Screen& screen, std::string_view text) {
  if (is_own_warning(text)) return screen.note(text);
  print_line(screen, text);
  screen.flush();
}

}  // namespace cutbox
