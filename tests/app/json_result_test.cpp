/*
 * Checks the JSON text that json_result builds from a RunSummary. Most tests start from
 * worked_example(), change the few fields they are about, and then either search the raw text for
 * exact layout and escapes or parse it with JsonReader and compare values. One test compares the
 * complete text, so a change to the key order, the indentation or the null members shows up there
 * first. The others cover number round trips, text escaping, broken UTF-8, and how outcome, mode
 * and check verdict decide which members are null.
 */
#include "app/json_result.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/json_reader.h"

namespace cutbox {
namespace {

using testing::JsonReader;
using testing::JsonValue;

// Fills a vector from element 1 upwards, since the elements are numbered from 1: {0, 0, -5} sets
// v(1) = 0, v(2) = 0 and v(3) = -5. The length is not stored here; the caller sets M to match.
SingleVector vector_of(std::initializer_list<float> values) {
  SingleVector v;
  int i = 1;
  for (const float x : values) v(i++) = x;
  return v;
}

// The worked example solved: the point (10, 2.5, 5), 7 recursions, depth 3.
RunSummary worked_example() {
  RunSummary s;
  s.version = "1.0.0";
  s.outcome = RunOutcome::kSolved;
  s.problem_read = true;
  s.problem.M = 3;
  s.problem.XMIN = vector_of({0, 0, -5});
  s.problem.XMAX = vector_of({10, 10, 5});
  s.problem.K = vector_of({1, 2, -1});
  s.problem.A = 10;
  s.problem.DELTA1 = 0.01f;
  s.problem.DELTA_FUNC = 0.001f;
  s.problem.DELTA2 = 0.05f;
  s.has_result = true;
  s.XOPT = vector_of({10, 2.5f, 5});
  // The nearest single to this value is already identified by 90.71336, which is what the expected
  // JSON holds.
  s.FUNC_VALUE = 90.71336364746094f;
  s.OPT_BASIS = 2;
  s.RECURSIONS = 7;
  s.DEPTH = 3;
  s.SUPPORT_FAILURES = 0;
  s.evaluations = 84;
  // The times are fixed texts, not readings of the clock, so the complete JSON can be compared
  // character by character.
  s.STARTED_TEXT = "09:15:02  03-21-1994";
  s.FINISHED_TEXT = "09:15:09  03-21-1994";
  s.started_iso = "1994-03-21T09:15:02.00+01:00";
  s.finished_iso = "1994-03-21T09:15:09.40+01:00";
  return s;
}

TEST(JsonResult, WorkedExampleIsWrittenFieldByField) {
  // The expected balance_residual of 0 agrees with the data: K times X is 1*10 + 2*2.5 - 1*5 = 10,
  // which equals A. Members that do not apply to a plain search, such as vertices and checkpoint,
  // are present as null and not left out.
  EXPECT_EQ(json_result(worked_example()),
            "{\n"
            "  \"program\": \"cutbox\",\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"mode\": \"search\",\n"
            "  \"objective\": \"built-in\",\n"
            "  \"built_in_objective\": {\n"
            "    \"name\": \"test_objective\",\n"
            "    \"form\": \"supplier\"\n"
            "  },\n"
            "  \"outcome\": \"solved\",\n"
            "  \"interruption\": null,\n"
            "  \"message\": null,\n"
            "  \"module\": null,\n"
            "  \"started\": \"09:15:02  03-21-1994\",\n"
            "  \"finished\": \"09:15:09  03-21-1994\",\n"
            "  \"started_iso\": \"1994-03-21T09:15:02.00+01:00\",\n"
            "  \"finished_iso\": \"1994-03-21T09:15:09.40+01:00\",\n"
            "  \"problem\": {\n"
            "    \"M\": 3,\n"
            "    \"XMIN\": [0, 0, -5],\n"
            "    \"XMAX\": [10, 10, 5],\n"
            "    \"K\": [1, 2, -1],\n"
            "    \"A\": 10,\n"
            "    \"DELTA1\": 0.01,\n"
            "    \"DELTA_FUNC\": 0.001,\n"
            "    \"DELTA2\": 0.05\n"
            "  },\n"
            "  \"result\": {\n"
            "    \"X\": [10, 2.5, 5],\n"
            "    \"FUNC_VALUE\": 90.71336,\n"
            "    \"basis\": 2,\n"
            "    \"balance_residual\": 0,\n"
            "    \"off_balance\": false,\n"
            "    \"bound_variable\": null,\n"
            "    \"violated_bound\": null,\n"
            "    \"bound_excess\": null\n"
            "  },\n"
            "  \"statistics\": {\n"
            "    \"recursions\": 7,\n"
            "    \"depth\": 3,\n"
            "    \"support_failures\": 0,\n"
            "    \"vertices\": null,\n"
            "    \"candidates\": null,\n"
            "    \"evaluations\": 84\n"
            "  },\n"
            "  \"checkpoint\": null,\n"
            "  \"bounded_search\": null,\n"
            "  \"check\": null,\n"
            "  \"convexity\": null,\n"
            "  \"warnings\": [],\n"
            "  \"notes\": []\n"
            "}\n");
}

TEST(JsonResult, EveryNumberReadsBackAsTheSameSingle) {
  // The list holds the edges of the single format: the largest value, the smallest normal and
  // smallest subnormal ones, negative zero, and 2^24, above which not every integer is a single.
  // 123456789 is itself stored as 123456792, and it is that stored value which must survive.
  const std::vector<float> values = {0.01f,           0.1f,       1e-8f, -1e38f,      90.71336364746094f, 3.4028235e38f,
                                     1.17549435e-38f, 1.4e-45f,   -0.0f, 16777216.0f, 123456789.0f,       -2.7058225f,
                                     0.0666666701f,   1234567.0f, 1e15f};
  RunSummary s = worked_example();
  // M decides how many elements of XMIN are written, so it has to grow from 3 to the 15 values of
  // the list. Without this only the first three would be tested.
  s.problem.M = static_cast<std::int16_t>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) s.problem.XMIN(static_cast<int>(i) + 1) = values[i];
  const JsonValue json = JsonReader::parse(json_result(s));
  const JsonValue& xmin = json["problem"]["XMIN"];
  // An assertion, because the loop below indexes both lists by the same i and would run past the
  // end of a shorter array.
  ASSERT_EQ(xmin.items.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(xmin.items[i].text);
    // The bits are compared because == takes -0.0 and 0.0 as equal and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(xmin.items[i].single_value()), std::bit_cast<std::uint32_t>(values[i]));
  }
}

TEST(JsonResult, WarningsAreAnArrayOfTheirTexts) {
  RunSummary s = worked_example();
  s.warnings = {"DELTA_FUNC IS LOST IN CRITERION: THE SEARCH MAY TAKE HOURS", "A \"QUOTED\" ONE"};
  const std::string text = json_result(s);
  // The raw text is searched first, to pin the separator between the texts and the escaped quotes.
  // The parse below then shows that a reader gets the plain text back.
  EXPECT_NE(text.find("  \"warnings\": [\"DELTA_FUNC IS LOST IN CRITERION: THE SEARCH MAY TAKE HOURS\", "
                      "\"A \\\"QUOTED\\\" ONE\"],\n"),
            std::string::npos)
      << text;
  const JsonValue json = JsonReader::parse(text);
  ASSERT_EQ(json["warnings"].items.size(), 2u);
  EXPECT_EQ(json["warnings"].items[1].text, "A \"QUOTED\" ONE");
}

TEST(JsonResult, StoppedRunNamesItsMessageAndHasNoProblemOrResult) {
  // Starts from an empty summary: neither problem_read nor has_result is set, and both members are
  // expected to be null.
  RunSummary s;
  s.version = "1.0.0";
  s.outcome = RunOutcome::kFatalStop;
  s.message = "Input past end of file";
  s.module = "CUTBOX";
  s.STARTED_TEXT = "09:15:02  03-21-1994";
  s.FINISHED_TEXT = "09:15:02  03-21-1994";
  const JsonValue json = JsonReader::parse(json_result(s));
  // The keys are compared as an ordered list. A run that stopped early still writes every member,
  // so a reader of the JSON can look up any of them without first asking whether it exists.
  EXPECT_EQ(json.keys(),
            (std::vector<std::string>{"program",    "version",      "mode",           "objective", "built_in_objective",
                                      "outcome",    "interruption", "message",        "module",    "started",
                                      "finished",   "started_iso",  "finished_iso",   "problem",   "result",
                                      "statistics", "checkpoint",   "bounded_search", "check",     "convexity",
                                      "warnings",   "notes"}));
  EXPECT_EQ(json["outcome"].text, "stopped");
  EXPECT_EQ(json["message"].text, "Input past end of file");
  EXPECT_EQ(json["module"].text, "CUTBOX");
  EXPECT_TRUE(json["problem"].is_null());
  EXPECT_TRUE(json["result"].is_null());
  // A fatal stop is told by outcome and message; interruption is kept for a signal or the time
  // limit.
  EXPECT_TRUE(json["interruption"].is_null());
}

TEST(JsonResult, AnObjectiveFromALibraryIsNamedWithItsPath) {
  const struct Case {
    std::string name, path;
    std::string text;  // the member as written
  } cases[] = {
      {"convex bowl", "./convex_bowl.so",
       "  \"objective\": {\n    \"name\": \"convex bowl\",\n    \"path\": \"./convex_bowl.so\"\n  },\n"
       "  \"built_in_objective\": null,\n"},
      {"", "/opt/a \"b\".so",
       "  \"objective\": {\n    \"name\": null,\n    \"path\": \"/opt/a \\\"b\\\".so\"\n  },\n  \"built_in_objective\": null,\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RunSummary s = worked_example();
    s.objective_name = c.name;
    s.objective_path = c.path;
    const std::string text = json_result(s);
    // The searched text runs from the mode line to the outcome key, so the two members must stand
    // between them with nothing added. In the second case the library gives no name: the name
    // becomes null, while the path is still written.
    EXPECT_NE(text.find("  \"mode\": \"search\",\n" + c.text + "  \"outcome\""), std::string::npos) << text;
    EXPECT_EQ(JsonReader::parse(text)["objective"]["path"].text, c.path);
  }
}

// Names come from the file system and the library as bytes: the JSON keeps
// every well-formed UTF-8 sequence and puts U+FFFD for each byte of any other.
TEST(JsonResult, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The three bytes are U+FFFD in UTF-8. One is expected for each bad byte, not for each bad
  // sequence: the surrogate ED A0 80 gives three, and E2 82 followed by z gives two and then keeps
  // the z. The literal with the lone 80 is split in two because a hex escape would otherwise take
  // the b as another digit.
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct Case {
    const char* what;
    std::string bytes, text;
  } cases[] = {
      {"two-byte and four-byte sequences", "caf\xC3\xA9 \xF0\x9F\x98\x80.so", "caf\xC3\xA9 \xF0\x9F\x98\x80.so"},
      {"a byte of Latin-1", "caf\xE9.so", "caf" + kReplacement + ".so"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a" + kReplacement + "b"},
      {"an overlong slash", "\xC0\xAF", kReplacement + kReplacement},
      {"a surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"a sequence cut short at the end", "ab\xE2\x82", "ab" + kReplacement + kReplacement},
      {"a sequence cut short by an ASCII byte", "\xE2\x82z", kReplacement + kReplacement + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSummary s = worked_example();
    s.objective_name = c.bytes;
    s.objective_path = c.bytes;
    // The same bytes go into the name, the path and a note, so the replacement is checked in each
    // of these places.
    s.notes = {c.bytes};
    const std::string text = json_result(s);
    EXPECT_NE(text.find("    \"name\": \"" + c.text + "\",\n    \"path\": \"" + c.text + "\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  \"notes\": [\"" + c.text + "\"]\n"), std::string::npos) << text;
  }
}

TEST(JsonResult, AResumedExactRunNamesItsCheckpoint) {
  RunSummary s = worked_example();
  s.exact = true;
  s.checkpoint_path = "long run.ckpt";
  s.resumed = true;
  // A count this large must be written as plain digits, without an exponent.
  s.candidates_before = 10485760;
  const std::string text = json_result(s);
  EXPECT_NE(text.find("  \"checkpoint\": {\n    \"file\": \"long run.ckpt\",\n    \"resumed\": true,\n"
                      "    \"candidates_before\": 10485760\n  },\n  \"bounded_search\""),
            std::string::npos)
      << text;
}

// A problem refused by a check keeps the check's message; the notes of
// standard error are a list of texts.
TEST(JsonResult, RejectedRunNamesTheCheckAndListsItsNotes) {
  RunSummary s = worked_example();
  s.outcome = RunOutcome::kRejected;
  // The point and value of the worked example are still in the summary. The result must be null
  // because of this flag, not because the fields are empty.
  s.has_result = false;
  s.message = "COEFFICIENT K(2) IS 0";
  s.module = "CUTBOX";
  s.notes = {"the problem file 'p.qpl' has line feeds", "second \"note\""};
  const JsonValue json = JsonReader::parse(json_result(s));
  EXPECT_EQ(json["outcome"].text, "rejected");
  EXPECT_EQ(json["message"].text, "COEFFICIENT K(2) IS 0");
  EXPECT_EQ(json["module"].text, "CUTBOX");
  EXPECT_TRUE(json["result"].is_null());
  ASSERT_EQ(json["notes"].items.size(), 2u);
  // Compared with the summary's own texts, so the quotes in the second note have to be escaped on
  // writing and restored on reading.
  EXPECT_EQ(json["notes"].items[0].text, s.notes[0]);
  EXPECT_EQ(json["notes"].items[1].text, s.notes[1]);
}

TEST(JsonResult, OutcomesAndInterruptionsHaveTheirWords) {
  struct Case {
    RunOutcome outcome;
    StopCause cause;
    const char* outcome_text;
    const char* interruption;  // nullptr: null
  };
  // Only the words are tested here. The summary keeps the result of the worked example in each
  // case, even for the empty feasible set.
  const Case cases[] = {
      {RunOutcome::kSolved, StopCause::kNone, "solved", nullptr},
      {RunOutcome::kEmptyFeasibleSet, StopCause::kNone, "empty feasible set", nullptr},
      {RunOutcome::kInterrupted, StopCause::kSignal, "interrupted", "signal"},
      {RunOutcome::kInterrupted, StopCause::kTimeLimit, "interrupted", "time limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome_text);
    RunSummary s = worked_example();
    s.outcome = c.outcome;
    s.interruption = c.cause;
    const JsonValue json = JsonReader::parse(json_result(s));
    EXPECT_EQ(json["outcome"].text, c.outcome_text);
    if (c.interruption == nullptr) {
      EXPECT_TRUE(json["interruption"].is_null());
    } else {
      EXPECT_EQ(json["interruption"].text, c.interruption);
    }
    // None of these four outcomes is an error, so none of them may carry a message.
    EXPECT_TRUE(json["message"].is_null());
  }
}

TEST(JsonResult, ExactModeCountsVerticesInPlaceOfTheRecursion) {
  RunSummary s = worked_example();
  // RECURSIONS = 7 and DEPTH = 3 are left over from the worked example. The nulls below therefore
  // show that the mode, not a zero or unset count, decides which statistics are written.
  s.exact = true;
  s.vertices = 5;
  s.candidates = 12;
  s.evaluations = 6;
  const JsonValue json = JsonReader::parse(json_result(s));
  EXPECT_EQ(json["mode"].text, "exact");
  const JsonValue& t = json["statistics"];
  EXPECT_TRUE(t["recursions"].is_null());
  EXPECT_TRUE(t["depth"].is_null());
  EXPECT_TRUE(t["support_failures"].is_null());
  EXPECT_EQ(t["vertices"].text, "5");
  EXPECT_EQ(t["candidates"].text, "12");
  EXPECT_EQ(t["evaluations"].text, "6");
}

TEST(JsonResult, CheckGivesItsVerdictValueAndDifference) {
  struct Case {
    CheckVerdict verdict;
    const char* text;
    const char* value;       // nullptr: null
    const char* difference;  // nullptr: null
  };
  // Every case gets the same stored numbers, so the verdict alone makes the difference. The stored
  // difference of 27.38003158569336 appears as 27.380032 when one side is better, is written as 0
  // when the answer is the best vertex or as good, and becomes null together with the value when
  // there was no vertex to compare.
  const Case cases[] = {
      {CheckVerdict::kAnswerIsBestVertex, "answer is the best vertex", "90.71336", "0"},
      {CheckVerdict::kAnswerAsGood, "answer as good as the best vertex", "90.71336", "0"},
      {CheckVerdict::kVertexBetter, "best vertex is better", "90.71336", "27.380032"},
      {CheckVerdict::kAnswerBetter, "answer is better", "90.71336", "27.380032"},
      {CheckVerdict::kNoVertex, "no vertex", nullptr, nullptr},
      {CheckVerdict::kSkipped, "skipped", nullptr, nullptr},
      {CheckVerdict::kInterrupted, "interrupted", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RunSummary s = worked_example();
    s.check.verdict = c.verdict;
    s.check.best_vertex_value = 90.71336364746094f;
    s.check.DIFFERENCE = 27.38003158569336f;
    s.check.vertices = 5;
    s.check.candidates = 12;
    s.check.M = 3;
    // Copies as many elements as check.M says. The vertex is filled in for each verdict, so its
    // absence from the JSON also comes from the verdict.
    copy_elements(s.check.best_vertex, s.XOPT, 3);
    // Held by value, not by reference: the parsed document is a temporary that is gone at the end
    // of this statement.
    const JsonValue check = JsonReader::parse(json_result(s))["check"];
    EXPECT_EQ(check.keys(), (std::vector<std::string>{"verdict", "best_vertex_value", "difference", "best_vertex_x",
                                                      "vertices", "candidates"}));
    // The better vertex is named; any other verdict has none to name.
    EXPECT_EQ(check["best_vertex_x"].is_null(), c.verdict != CheckVerdict::kVertexBetter);
    EXPECT_EQ(check["verdict"].text, c.text);
    if (c.value == nullptr) {
      EXPECT_TRUE(check["best_vertex_value"].is_null());
      EXPECT_TRUE(check["difference"].is_null());
    } else {
      EXPECT_EQ(check["best_vertex_value"].text, c.value);
      EXPECT_EQ(check["difference"].text, c.difference);
    }
    // The counts are written whatever the verdict, even for a check that was skipped or
    // interrupted.
    EXPECT_EQ(check["vertices"].text, "5");
    EXPECT_EQ(check["candidates"].text, "12");
  }
}

TEST(JsonResult, TextsWithQuotesBackslashesAndControlsReadBackUnchanged) {
  RunSummary s;
  s.outcome = RunOutcome::kFatalStop;
  // A quote, a backslash, a tab and the control character 01 cannot stand unescaped in a JSON
  // string. Only the round trip is checked, so the form of each escape is left open.
  s.message = "say \"no\" \\ then\ttab\x01";
  s.module = "FUNC";
  const JsonValue json = JsonReader::parse(json_result(s));
  EXPECT_EQ(json["message"].text, s.message);
}

}  // namespace
}  // namespace cutbox
