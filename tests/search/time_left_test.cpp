// The exact mode's estimate of the time left: when it is known, its value at
// a steady rate, its smoothing of a change of rate, and the end.
#include "search/time_left.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cutbox {
namespace {

// A clock the test sets; the estimator reads 0 at its construction.
class TimeLeftTest : public ::testing::Test {
 protected:
  double update_at(double seconds, double done) {
    now = seconds;
    return estimate.update(done);
  }
  double now = 0;
  TimeLeft estimate{[this] { return now; }};
};

TEST_F(TimeLeftTest, UnknownUntilASecondAndAPerCentAreDone) {
  struct Case {
    double seconds, done;
  };
  const Case unknown[] = {{0.5, 0.5}, {0.999, 0.2}, {5, 0.009}, {1, 0}, {30, 0.0099}};
  for (const Case& c : unknown) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s, " << c.done);
    EXPECT_TRUE(std::isnan(update_at(c.seconds, c.done)));
  }
  // Known from here on: 31 s for 1 % gives an end at 3100 s.
  EXPECT_DOUBLE_EQ(update_at(31, 0.01), 3069);
}

TEST_F(TimeLeftTest, ASteadyRateCountsDownToTheEnd) {
  // 1 % a second: the end is at 100 s whatever the smoothing.
  for (double t = 1; t <= 99; t += 7) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(update_at(t, t / 100), 100 - t, 1e-9);
  }
}

TEST_F(TimeLeftTest, AStallMovesTheEndOnlyPartOfTheWay) {
  EXPECT_DOUBLE_EQ(update_at(2, 0.1), 18);  // end at 20 s
  // No progress for a tenth of a second: the run's rate gives an end at 21 s;
  // the end shown moves 1 - e^(-0.1) = 0.0951626 of the way there, to
  // 20.0951626 s.
  EXPECT_NEAR(update_at(2.1, 0.1), 17.9951626, 1e-6);
  // A second later at the same share: raw end 31 s, the end shown
  // 31 - (31 - 20.0951626) e^(-1) = 26.9883345 s.
  EXPECT_NEAR(update_at(3.1, 0.1), 23.8883345, 1e-6);
}

TEST_F(TimeLeftTest, NeverBelowZero) {
  EXPECT_DOUBLE_EQ(update_at(2, 0.5), 2);  // end at 4 s
  // At 5 s and 99.9 %: raw end 5.005 s, shown end 4 + 1.005 (1 - e^(-3)) =
  // 4.955 s, already past.
  EXPECT_EQ(update_at(5, 0.999), 0);
}

TEST_F(TimeLeftTest, AllDoneGivesZeroOnceKnownAndNaNOtherwise) {
  EXPECT_TRUE(std::isnan(update_at(0.3, 1)));
  EXPECT_DOUBLE_EQ(update_at(2, 0.25), 6);
  now = 2.5;
  EXPECT_EQ(estimate.update(std::uint64_t{12}, std::uint64_t{12}), 0);
}

TEST_F(TimeLeftTest, CountsOfUnitsGiveTheirShare) {
  now = 2;
  EXPECT_DOUBLE_EQ(estimate.update(std::uint64_t{1} << 30, std::uint64_t{1} << 32), 6);  // a quarter
  now = 3;
  EXPECT_EQ(estimate.update(std::uint64_t{0}, std::uint64_t{0}), 0) << "no units: all done";
}

TEST(TimeLeft, SteadyClockStartsNearZeroAndDoesNotGoBack) {
  TimeLeft::Elapsed clock = TimeLeft::steady_clock();
  const double a = clock(), b = clock();
  EXPECT_LE(a, b);
  TimeLeft estimate;  // at once after its start: nothing known yet
  EXPECT_TRUE(std::isnan(estimate.update(0.5)));
}

}  // namespace
}  // namespace cutbox
