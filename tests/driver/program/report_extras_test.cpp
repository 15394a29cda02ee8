// The exact mode's row 1: the share of the candidates done and the estimate
// of the time left, as the screen shows them.
#include "driver/program/report_extras.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "driver/screen.h"

namespace cutbox {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(TimeLeftText, RoundedToWhatAnEstimateCanBack) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {0, ""},
      {0.4, "A FEW SECONDS LEFT"},
      {14.9, "A FEW SECONDS LEFT"},
      {15, "ABOUT 20 SECONDS LEFT"},
      {44.9, "ABOUT 40 SECONDS LEFT"},
      {54.9, "ABOUT 50 SECONDS LEFT"},
      {55, "ABOUT 1 MINUTE LEFT"},
      {90, "ABOUT 2 MINUTES LEFT"},
      {569, "ABOUT 9 MINUTES LEFT"},
      {570, "ABOUT 10 MINUTES LEFT"},
      {1949, "ABOUT 30 MINUTES LEFT"},
      {3449, "ABOUT 55 MINUTES LEFT"},
      {3450, "ABOUT 1 HOUR LEFT"},
      {9000, "ABOUT 3 HOURS LEFT"},
      {84599, "ABOUT 23 HOURS LEFT"},
      {84600, "ABOUT 1 DAY LEFT"},
      {500000, "ABOUT 6 DAYS LEFT"},
  };
  for (const Case& c : cases) EXPECT_EQ(time_left_text(c.seconds), c.text) << c.seconds;
}

TEST(VertexShare, RowOneShowsTheTimeLeftOnceKnownAndClearsItAtTheEnd) {
  Screen screen;
  const std::uint64_t total = 10485760;
  update_vertex_share(screen, 1048576, total);
  EXPECT_EQ(screen.row_text(1), "EXPLORED DOMAIN  10 %" + blanks(59));
  update_vertex_share(screen, 2621440, total, 130);
  EXPECT_EQ(screen.row_text(1), "EXPLORED DOMAIN  25 %" + blanks(8) + "ABOUT 2 MINUTES LEFT" + blanks(31));
  update_vertex_share(screen, 5242880, total, 8);
  EXPECT_EQ(screen.row_text(1), "EXPLORED DOMAIN  50 %" + blanks(8) + "A FEW SECONDS LEFT" + blanks(33));
  update_vertex_share(screen, total, total, 0);
  EXPECT_EQ(screen.row_text(1), "EXPLORED DOMAIN  100 %" + blanks(58));
}

TEST(VertexShare, AnUnknownEstimateLeavesTheRestOfTheRowAlone) {
  // The check after a search keeps the search's criterion there.
  Screen screen;
  screen.locate(1, 29);
  screen.put_text(" CRITERION = 90.71336");
  update_vertex_share(screen, 3, 12);
  // The share's own trailing blanks reach column 31, as they always have.
  EXPECT_EQ(screen.row_text(1), "EXPLORED DOMAIN  25 %          ITERION = 90.71336" + blanks(31));
}

}  // namespace
}  // namespace cutbox
