// The checks of the problem before the search: the count as soon as it is
// read, then each variable's coefficient and bounds, then DELTA1; the first
// fault found is a one-line message at the cursor and the planned stop.
#include "driver/problem_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/messages.h"
#include "driver/progress_screen.h"

namespace cutbox {
namespace {

// The worked example as read: x(1), x(2) in [0, 10], x(3) in [-5, 5], K = (1, 2, -1).
RunState worked_example() {
  RunState run;
  // N and M change together here and in the cases below. Only entries 1 to 3 are filled, so a case
  // that raises M has to fill the further ones itself.
  run.N = run.M = 3;
  run.XMIN(1) = 0, run.XMAX(1) = 10, run.K(1) = 1;
  run.XMIN(2) = 0, run.XMAX(2) = 10, run.K(2) = 2;
  run.XMIN(3) = -5, run.XMAX(3) = 5, run.K(3) = -1;
  run.A = 10;
  run.DELTA1 = 0.01f;
  run.DELTA_FUNC = 0.001f;
  run.DELTA2 = 0.05f;
  return run;
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Runs a check on a fresh screen: the message it wrote (row 1), or nothing
// when it let the problem through.  A stop must be the planned one.
template <class Check>
std::optional<std::string> message_of(RunState& run, Check check) {
  // The display lives only as long as this call, and run.display is left pointing at it
  // afterwards. A run therefore goes through here once, and the cases below build a new one each
  // time.
  Screen screen;
  ScreenDisplay display(screen);
  run.display = &display;
  try {
    check(run);
  } catch (const FatalStop& stop) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // an optional cannot do. The enums are cast so that a failure prints numbers.
    EXPECT_EQ(static_cast<int>(stop.reason), static_cast<int>(StopReason::kStop));
    EXPECT_EQ(static_cast<int>(stop.module), static_cast<int>(Module::kMain));
    EXPECT_TRUE(stop.planned);
    // One line at the cursor, then the cursor on the next row.
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.cursor_column(), 1);
    // The message may fill its row but not run over it. The longest one below, M = 32767 against
    // the limit of 40, is exactly 80 characters, and the cursor must still end on row 2 and not on
    // row 3.
    EXPECT_EQ(screen.row_text(2), blanks(80));
    std::string row = screen.row_text(1);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased. A stop without text thus returns an empty string, which is not equal to the nullopt
    // of a problem let through.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  }
  EXPECT_EQ(screen.row_text(1), blanks(80)) << "nothing is written for a problem that passes";
  return std::nullopt;
}

TEST(CheckCount, RejectsCountsOutsideEachModesLimitNamingTheModeThatTakesMore) {
  using enum CountLimit;
  struct Case {
    int count;
    bool exact;
    // Counts in the search too: its own limit stays 20, but this picks the number in the hint, 40
    // or 32766. The hint appears only when the exact mode would take the count, so 21 gets it and
    // 0 does not.
    CountLimit exact_limit;
    std::optional<std::string> message;
  };
  // Each limit is tried on both sides: 20 and 21, 40 and 41, 32766 and 32767.
  const Case cases[] = {
      {1, false, kTerms, std::nullopt},
      {3, false, kTerms, std::nullopt},
      {20, false, kTerms, std::nullopt},
      {0, false, kTerms, "NUMBER OF VARIABLES M = 0 IS NOT 1 TO 20"},
      {-4, false, kTerms, "NUMBER OF VARIABLES M = -4 IS NOT 1 TO 20"},
      // The search names the exact mode's most for the objective.
      {21, false, kEnumeration, "NUMBER OF VARIABLES M = 21 IS NOT 1 TO 20 (--exact TAKES UP TO 40)"},
      {32767, false, kEnumeration, "NUMBER OF VARIABLES M = 32767 IS NOT 1 TO 20 (--exact TAKES UP TO 40)"},
      {21, false, kTerms, "NUMBER OF VARIABLES M = 21 IS NOT 1 TO 20 (--exact TAKES UP TO 32766)"},
      {1, true, kEnumeration, std::nullopt},
      {21, true, kEnumeration, std::nullopt},
      {40, true, kEnumeration, std::nullopt},
      {0, true, kEnumeration, "NUMBER OF VARIABLES M = 0 IS NOT 1 TO 40 FOR THE EXACT MODE"},
      {41, true, kEnumeration, "NUMBER OF VARIABLES M = 41 IS NOT 1 TO 40: AN OBJECTIVE WITH TERMS TAKES MORE"},
      {32767, true, kEnumeration, "NUMBER OF VARIABLES M = 32767 IS NOT 1 TO 40: AN OBJECTIVE WITH TERMS TAKES MORE"},
      {1, true, kTerms, std::nullopt},
      {41, true, kTerms, std::nullopt},
      {32766, true, kTerms, std::nullopt},
      {0, true, kTerms, "NUMBER OF VARIABLES M = 0 IS NOT 1 TO 32766 FOR THE EXACT MODE WITH TERMS"},
      // The driver's 16-bit loop variable must pass the last variable.
      {32767, true, kTerms, "NUMBER OF VARIABLES M = 32767 IS NOT 1 TO 32766 FOR THE EXACT MODE WITH TERMS"},
      // A library problem's vectors may be longer than a 16-bit count.
      {40000, true, kTerms, "NUMBER OF VARIABLES M = 40000 IS NOT 1 TO 32766 FOR THE EXACT MODE WITH TERMS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << (c.exact ? ", exact mode" : ", search") << ", limit "
                                    << static_cast<int>(c.exact_limit));
    RunState run;
    // The run is left unfilled, since the count comes as an argument before any variable is
    // needed. It is passed as an int, so 40000 arrives whole, where 16 signed bits would make it
    // negative.
    EXPECT_EQ(message_of(run, [&](RunState& r) { check_count(r, c.exact, c.exact_limit, c.count); }), c.message);
  }
}

TEST(CheckCount, TheExactModesLimitIsTheBoundedSearchsOnlyWithTermsAndWithoutPlainEnumeration) {
  // With terms, 41 variables pass; asking for plain enumeration as well brings the limit back to
  // 40.
  EXPECT_EQ(exact_count_limit(true, false), CountLimit::kTerms);
  EXPECT_EQ(exact_count_limit(true, true), CountLimit::kEnumeration);
  EXPECT_EQ(exact_count_limit(false, false), CountLimit::kEnumeration);
}

TEST(CheckProblem, AcceptsWhatTheSearchCanHandle) {
  struct Case {
    const char* what;
    void (*change)(RunState&);
  };
  const Case cases[] = {
      {"the worked example", [](RunState&) {}},
      {"a negative coefficient with bounds in order", [](RunState& r) { r.K(1) = -3; }},
      {"a single variable whose bounds are equal",
       [](RunState& r) {
         // Equal bounds are let through only for a lone variable; with two or more the same bounds
         // are refused as a fixed variable.
         r.N = r.M = 1;
         r.XMIN(1) = r.XMAX(1) = 4;
       }},
      {"a tiny positive DELTA1", [](RunState& r) { r.DELTA1 = 1e-45f; }},
      {"DELTA1 above 1", [](RunState& r) { r.DELTA1 = 7; }},
      {"DELTA_FUNC and DELTA2 zero or negative",
       [](RunState& r) {
         // Of the three deltas only DELTA1 has to be positive.
         r.DELTA_FUNC = -1;
         r.DELTA2 = 0;
       }},
      {"a balance no point of the box meets (the search says so)", [](RunState& r) { r.A = 1e30f; }},
      {"bounds far apart",
       [](RunState& r) {
         // The width, 6e38, is beyond the largest single, about 3.4e38. A check working on XMAX -
         // XMIN in single precision would overflow here, while comparing the two bounds does not.
         r.XMIN(2) = -3e38f;
         r.XMAX(2) = 3e38f;
       }},
      {"twenty variables",
       [](RunState& r) {
         r.N = r.M = 20;
         for (int i = 4; i <= 20; ++i) r.XMIN(i) = 0, r.XMAX(i) = 1, r.K(i) = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run = worked_example();
    c.change(run);
    EXPECT_EQ(message_of(run, check_problem), std::nullopt);
  }
}

TEST(CheckProblem, NamesTheFirstFaultyVariableAndItsFault) {
  struct Case {
    const char* what;
    void (*change)(RunState&);
    const char* message;
  };
  // The bound 10.000001f is stored as the next single above 10, so the comparison has no
  // tolerance.
  const Case cases[] = {
      {"a zero coefficient", [](RunState& r) { r.K(2) = 0; }, "COEFFICIENT K(2) IS 0"},
      {"a zero coefficient of a lone variable",
       [](RunState& r) {
         r.N = r.M = 1;
         r.K(1) = 0;
       },
       "COEFFICIENT K(1) IS 0"},
      {"reversed bounds", [](RunState& r) { r.XMIN(3) = 6; }, "XMIN(3) IS ABOVE XMAX(3)"},
      {"reversed bounds with a negative coefficient",
       [](RunState& r) {
         // K(3) is -1, so the products K * x run from -5 up to 5, in order. The refusal shows that
         // the bounds themselves are compared, whatever the coefficient's sign.
         r.XMIN(3) = 5;
         r.XMAX(3) = -5;
       },
       "XMIN(3) IS ABOVE XMAX(3)"},
      {"reversed by the last bit", [](RunState& r) { r.XMIN(1) = 10.000001f; }, "XMIN(1) IS ABOVE XMAX(1)"},
      {"a fixed variable among three", [](RunState& r) { r.XMIN(2) = r.XMAX(2) = 4; },
       "XMIN(2) = XMAX(2): FOLD FIXED VARIABLE 2 INTO A"},
      {"a fixed variable among two",
       [](RunState& r) {
         // Variable 3 keeps its values but lies outside the count. Variable 1 is refused although,
         // fixed at 0, it would add nothing to the balance.
         r.N = r.M = 2;
         r.XMIN(1) = r.XMAX(1) = 0;
       },
       "XMIN(1) = XMAX(1): FOLD FIXED VARIABLE 1 INTO A"},
      {"DELTA1 zero", [](RunState& r) { r.DELTA1 = 0; }, "DELTA1 IS NOT ABOVE 0"},
      {"DELTA1 negative", [](RunState& r) { r.DELTA1 = -0.01f; }, "DELTA1 IS NOT ABOVE 0"},
      {"variable 20",
       [](RunState& r) {
         r.N = r.M = 20;
         for (int i = 4; i <= 20; ++i) r.XMIN(i) = 0, r.XMAX(i) = 1, r.K(i) = 1;
         // Must follow the loop, which sets K(20) to 1. A loop in the check that ended one
         // variable early would miss this fault.
         r.K(20) = 0;
       },
       "COEFFICIENT K(20) IS 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run = worked_example();
    c.change(run);
    // A problem let through gives nullopt, which equals no message, so a missed fault fails here
    // as a wrong text does.
    EXPECT_EQ(message_of(run, check_problem), c.message);
  }
}

TEST(CheckProblem, ChecksVariablesInTurnEachForZeroThenReversedThenFixed) {
  struct Case {
    const char* what;
    void (*change)(RunState&);
    const char* message;
  };
  const Case cases[] = {
      {"an earlier variable before a later one",
       [](RunState& r) {
         // Both faults are present, and variable 2 is reported: the check finishes one variable
         // before the next. A first pass over all coefficients would name K(3) instead.
         r.K(3) = 0;
         r.XMIN(2) = r.XMAX(2) = 1;
       },
       "XMIN(2) = XMAX(2): FOLD FIXED VARIABLE 2 INTO A"},
      {"the coefficient before reversed bounds",
       [](RunState& r) {
         r.K(1) = 0;
         // 20 is above XMAX(1) = 10, so this variable has two faults and only the order of its
         // checks decides the message.
         r.XMIN(1) = 20;
       },
       "COEFFICIENT K(1) IS 0"},
      {"the coefficient before a fixed variable",
       [](RunState& r) {
         r.K(2) = 0;
         r.XMIN(2) = r.XMAX(2) = 3;
       },
       "COEFFICIENT K(2) IS 0"},
      {"any variable before DELTA1",
       [](RunState& r) {
         // DELTA1 is looked at once all variables have passed, so even a fault in the last one, 9
         // above 5, hides it.
         r.DELTA1 = 0;
         r.XMIN(3) = 9;
       },
       "XMIN(3) IS ABOVE XMAX(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState run = worked_example();
    c.change(run);
    EXPECT_EQ(message_of(run, check_problem), c.message);
  }
}

}  // namespace
}  // namespace cutbox
