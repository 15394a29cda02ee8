// The progress line on standard error: when it shows, what it says, how it is
// rewritten and erased, and how it keeps out of the transcript's way.
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "base/messages.h"
#include "driver/progress_screen.h"
#include "app/transcript_view.h"

namespace cutbox {
namespace {

using std::chrono::milliseconds;

// A screen whose transcript and progress line write to one log, standard
// output's bytes marked "out:" and standard error's "err:", in order.
class ProgressLineTest : public ::testing::Test {
 protected:
  void start(ProgressLine::Setup setup) {
    line.emplace(
        transcript, [this](std::string_view bytes) { log += "err:" + std::string(bytes) + "|"; }, setup,
        [this] { return now; });
    screen.set_view(&*line);
    draw_frame(screen);
  }
  void advance(int ms) { now += milliseconds(ms); }
  // One descent of the search as its display shows it: the explored share,
  // then the level bar on entry.
  void step(std::int16_t level, single explored, single criterion) {
    update_explored(screen, explored, criterion);
    update_level_bar(screen, level);
  }

  std::string log;
  std::chrono::steady_clock::time_point now{};
  Screen screen;
  TranscriptView transcript{[this](std::string_view bytes) { log += "out:" + std::string(bytes) + "|"; }};
  std::optional<ProgressLine> line;
};

TEST_F(ProgressLineTest, InPlaceLineShowsAfterASecondAtMostFourTimesASecondAndIsErasedAtTheEnd) {
  start({});
  step(1, 0.0123f, 90.71336f);
  advance(999);
  step(2, 12.5f, 90.71336f);
  EXPECT_EQ(log, "") << "a short run shows nothing";
  advance(1);
  step(3, 12.5f, 90.71336f);
  EXPECT_EQ(log, "err:\rcutbox: 12.5% explored, best 90.71336, level 3, 0:01\x1b[K|");
  log.clear();
  advance(249);
  step(4, 25, 91);
  EXPECT_EQ(log, "");
  advance(1);
  step(4, 50, 92);
  EXPECT_EQ(log, "err:\rcutbox: 50% explored, best 92, level 4, 0:01\x1b[K|");
  log.clear();
  screen.finish();
  EXPECT_EQ(log, "err:\r\x1b[K|");
  log.clear();
  advance(1000);
  step(5, 60, 92);
  EXPECT_EQ(log, "");
}

TEST_F(ProgressLineTest, OnASharedTerminalTheLineIsErasedBeforeTheTranscriptWrites) {
  start({.shares_terminal = true});
  advance(1000);
  step(1, 1, 2);
  log.clear();
  write_message(screen, kRibFailure);
  // Erased, then the transcript's line; shown again at the next figure.
  EXPECT_EQ(log, "err:\r\x1b[K|out:RIB FAILURE\n|");
  log.clear();
  step(2, 3, 4);
  EXPECT_EQ(log, "err:\rcutbox: 3% explored, best 4, level 2, 0:01\x1b[K|");
  log.clear();
  // The result phase clears the screen: the line is gone for good.
  screen.clear();
  EXPECT_EQ(log, "err:\r\x1b[K|");
  log.clear();
  print_line(screen, "THE RESULT OF OPTIMIZATION:");
  advance(1000);
  screen.idle();
  EXPECT_EQ(log, "out:THE RESULT OF OPTIMIZATION:\n|");
}

TEST_F(ProgressLineTest, WithoutTheEraseSequenceBlanksCoverTheOldLine) {
  start({.erase_sequence = false});
  advance(1000);
  step(10, 12.5f, 90.71336f);
  advance(250);
  step(9, 5, 7);
  const std::string longer = "cutbox: 12.5% explored, best 90.71336, level 10, 0:01";
  const std::string shorter = "cutbox: 5% explored, best 7, level 9, 0:01";
  EXPECT_EQ(log, "err:\r" + longer + "|err:\r" + shorter + std::string(longer.size() - shorter.size(), ' ') + "|");
  log.clear();
  screen.finish();
  EXPECT_EQ(log, "err:\r" + std::string(longer.size(), ' ') + "\r|");
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(ProgressLineTest, LineIsCutToTheTerminalsWidth) {
  start({.columns = 20});
  advance(1000);
  step(1, 12.5f, 90.71336f);
  EXPECT_EQ(log, "err:\rcutbox: 12.5% explo\x1b[K|");
}

TEST_F(ProgressLineTest, PlainLinesComeEveryFiveSecondsEachALineOfItsOwn) {
  start({.style = ProgressLine::Style::kPlainLines});
  step(1, 1, 2);
  advance(4999);
  step(2, 3, 4);
  EXPECT_EQ(log, "");
  advance(1);
  step(3, 5, 6);
  advance(4999);
  step(4, 7, 8);
  advance(1);
  step(5, 9, 10);
  advance(3600 * 1000);
  step(6, 11, 12);
  EXPECT_EQ(log,
            "err:cutbox: 5% explored, best 6, level 3, 0:05\n|"
            "err:cutbox: 9% explored, best 10, level 5, 0:10\n|"
            "err:cutbox: 11% explored, best 12, level 6, 1:00:10\n|");
  log.clear();
  screen.finish();
  EXPECT_EQ(log, "");
}

TEST_F(ProgressLineTest, ExactModeShowsTheCandidatesDone) {
  start({});
  advance(61 * 1000);
  line->on_vertices(1234, 5678, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(log, "err:\rcutbox: 1234 of 5678 vertex candidates (21.7%), 1:01\x1b[K|");
  log.clear();
  advance(1000);
  line->on_vertices(2468, 5678, 90);
  EXPECT_EQ(log, "err:\rcutbox: 2468 of 5678 vertex candidates (43.5%), about 2 minutes left, 1:02\x1b[K|");
}

TEST_F(ProgressLineTest, BoundedSearchShowsTheGapClosing) {
  start({});
  advance(61 * 1000);
  line->on_bounded(90.71336f, 12.5f, 1234);
  EXPECT_EQ(log, "err:\rcutbox: best 90.71336, proven gap 12.5, 1234 nodes, 1:01\x1b[K|");
  log.clear();
  advance(1000);
  line->on_bounded(90.71336f, 0, 2000);
  EXPECT_EQ(log, "err:\rcutbox: best 90.71336, proven gap 0, 2000 nodes, 1:02\x1b[K|");
}

}  // namespace
}  // namespace cutbox
