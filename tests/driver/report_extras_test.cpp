// The exact mode's row 1: the share of the candidates done and the estimate
// of the time left, as the screen shows them.
#include "driver/report_extras.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/screen.h"

namespace cutbox {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(VertexShare, RowOneShowsTheTimeLeftOnceKnownAndClearsItAtTheEnd) {
  Screen screen;
  const std::uint64_t total = 10485760;
  update_vertex_share(screen, 1048576, total);
  EXPECT_EQ(screen.row_text(1), "CANDIDATES DONE  10 %" + blanks(59));
  update_vertex_share(screen, 2621440, total, 130);
  EXPECT_EQ(screen.row_text(1), "CANDIDATES DONE  25 %" + blanks(8) + "ABOUT 2 MINUTES LEFT" + blanks(31));
  update_vertex_share(screen, 5242880, total, 8);
  EXPECT_EQ(screen.row_text(1), "CANDIDATES DONE  50 %" + blanks(8) + "A FEW SECONDS LEFT" + blanks(33));
  update_vertex_share(screen, total, total, 0);
  EXPECT_EQ(screen.row_text(1), "CANDIDATES DONE  100 %" + blanks(58));
}

TEST(VertexShare, AnUnknownEstimateLeavesTheRestOfTheRowAlone) {
  // The check after a search keeps the search's criterion there.
  Screen screen;
  screen.locate(1, 29);
  screen.put_text(" CRITERION = 90.71336");
  update_vertex_share(screen, 3, 12);
  // The share's own trailing blanks reach column 31, as they always have.
  EXPECT_EQ(screen.row_text(1), "CANDIDATES DONE  25 %          ITERION = 90.71336" + blanks(31));
}

TEST(BoundedGap, RowOneShowsTheGapAndCoversALongerOneBefore) {
  Screen screen;
  update_bounded_gap(screen, 90.71336f, 12345678, 10);
  EXPECT_EQ(screen.row_text(1), "PROVEN GAP  1.234568E+07" + blanks(56));
  update_bounded_gap(screen, 90.71336f, 0, 20);
  EXPECT_EQ(screen.row_text(1), "PROVEN GAP  0" + blanks(67));
}

}  // namespace
}  // namespace cutbox
